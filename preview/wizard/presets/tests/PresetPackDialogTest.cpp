// "Mailing Preset" offscreen, driven by its controls' ids: the switches, the processing
// checks, the schedule dialog on a copy, the department, and OK and Cancel.
#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/presets/CfgPresetPackDlg.h"
#include "preview/wizard/presets/DelaySubmitOptsDlg.h"
#include "preview/wizard/presets/tests/PresetsTestSupport.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"
#include "servicelib/cfg/SmallParts.h"
#include "shared/foundation/JsonStream.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

using zonetest::click;
using zonetest::control;
using zonetest::whenDialog;
using R = PresetPackRules;
using D = CfgPresetPackDlg;

// Drives the mailing preset editor through its control ids and then reads the result from
// dialog.preset(). The fixture switches all these numbers on and supplies a free-text department
// setup and two profiles, which the dialogs receive by address. The tests follow a change from a
// check box or the nested schedule dialog into the dialog's own preset, and check that refused or
// cancelled input leaves the caller's preset as it was. Switches have to be set before a dialog is
// constructed, and handlers for modal dialogs before they open.
const std::vector<int> MAILING_SWITCHES = {53, 54, 55, 56, 57, 58, 60, 61, 62, 63, 64, 67, 68, 69, 70, 71, 72};

// With list_mode off the department is typed into an edit and checked against the expression:
// "D-12" matches it, "not a department" does not.
Cfg::Departments freeText()
{
    return Cfg::Departments(json::strToObject(R"({"list_mode":false,"regex":"D-[0-9]+","alert":"D-nnn"})"), false);
}

Cfg::Profiles profiles()
{
    return Cfg::Profiles(json::strToObject(R"({"vals":[{"name":"Standard"},{"name":"Express"}]})"), false);
}

Cfg::PackPreset postA()
{
    Cfg::PackPreset preset;
    preset.setName("Post A");
    // Unless the processing checks are touched, OK must hand this 3 back unchanged; the last test
    // relies on that.
    preset.setProcessMode(3);
    preset.setProfile("Express");
    preset.setColourMode(Cfg::PACK_COLOR_FULL);
    return preset;
}

class PresetPackDialog : public zonetest::WithPrompts {
protected:
    void SetUp() override
    {
        WithPrompts::SetUp();
        presettest::useSwitches(MAILING_SWITCHES);
    }
    // Dialogs are given pointers to these two, so they are kept in the fixture, where they outlive
    // any dialog made in a test body.
    Cfg::Departments deps = freeText();
    Cfg::Profiles profs = profiles();
};

TEST_F(PresetPackDialog, SwitchesHideTheirControls)
{
    const int all[] = {R::ID_NAME, R::ID_EMAIL_LABEL, R::ID_EMAIL, R::ID_COLOUR_LABEL, R::ID_COLOUR, R::ID_DUPLEX,
                       R::ID_NO_GROUP, R::ID_PROFILE_LABEL, R::ID_PROFILE, R::ID_DEP_LABEL, R::ID_PRIORITY,
                       R::ID_TITLE_LABEL, R::ID_TITLE, R::ID_PROCESSING, R::ID_NO_POPUP, R::ID_SILENT_EXTRACT,
                       R::ID_SILENT_SEND, R::ID_DELAY_GROUP, R::ID_DELAY_SUBMIT, R::ID_DELAY_OPTIONS,
                       R::ID_ATTACHMENTS, R::ID_LOCK, R::ID_CONFIRM, R::ID_ORIENTATION_LABEL, R::ID_ORIENTATION,
                       R::ID_JSON_LABEL, R::ID_JSON};
    struct Case {
        std::vector<int> cleared;
        std::vector<int> hidden;
    };
    // Each row lists the switches to clear and all the controls that must then be hidden. The
    // processing group ID_PROCESSING disappears when 62, 63, 64 and 67 are all off; with just one
    // of them off it has to stay.
    const Case cases[] = {
        {{}, {}},
        {{53}, {R::ID_EMAIL_LABEL, R::ID_EMAIL}},
        {{54}, {R::ID_COLOUR_LABEL, R::ID_COLOUR}},
        {{55}, {R::ID_DUPLEX}},
        {{56}, {R::ID_NO_GROUP}},
        {{57}, {R::ID_DEP_LABEL}},
        {{58}, {R::ID_PROFILE_LABEL, R::ID_PROFILE}},
        {{60}, {R::ID_PRIORITY}},
        {{61}, {R::ID_TITLE_LABEL, R::ID_TITLE}},
        {{62}, {R::ID_NO_POPUP}},
        {{63}, {R::ID_SILENT_EXTRACT}},
        {{64}, {R::ID_SILENT_SEND}},
        {{67}, {R::ID_DELAY_GROUP, R::ID_DELAY_SUBMIT, R::ID_DELAY_OPTIONS}},
        {{62, 63, 64, 67},
         {R::ID_PROCESSING, R::ID_NO_POPUP, R::ID_SILENT_EXTRACT, R::ID_SILENT_SEND, R::ID_DELAY_GROUP,
          R::ID_DELAY_SUBMIT, R::ID_DELAY_OPTIONS}},
        {{68}, {R::ID_ATTACHMENTS}},
        {{69}, {R::ID_LOCK}},
        {{70}, {R::ID_CONFIRM}},
        {{71}, {R::ID_ORIENTATION_LABEL, R::ID_ORIENTATION}},
        {{72}, {R::ID_JSON_LABEL, R::ID_JSON}},
    };
    for (const Case& c : cases) {
        std::vector<int> bits;
        for (int bit : MAILING_SWITCHES)
            if (std::find(c.cleared.begin(), c.cleared.end(), bit) == c.cleared.end())
                bits.push_back(bit);
        // A new dialog is built for each row after the switches are set, so no row inherits the
        // visibility of the one before.
        presettest::useSwitches(bits);
        D dialog(nullptr, postA(), false, &deps, &profs, {});
        for (int id : all) {
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
            EXPECT_EQ(control(dialog, id)->isVisibleTo(&dialog), !hidden)
                << (c.cleared.empty() ? 0 : c.cleared.front()) << " " << id;
        }
        // The department's free-text edit goes with its label.
        EXPECT_EQ(control(dialog, R::ID_DEP_EDIT)->isVisibleTo(&dialog), c.cleared != std::vector<int>{57});
    }
}

TEST_F(PresetPackDialog, OpeningFillsTheLists)
{
    Cfg::PackPreset preset = postA();
    // 12 matches no entry of the colour list. The combo must then open with nothing selected,
    // index -1, and still offer its nine entries, instead of falling back to the first one.
    preset.setColourMode(static_cast<Cfg::PackColorModel>(12));
    D dialog(nullptr, preset, false, &deps, &profs, {});
    EXPECT_EQ(control<QComboBox>(dialog, R::ID_COLOUR)->currentIndex(), -1);
    EXPECT_EQ(control<QComboBox>(dialog, R::ID_COLOUR)->count(), 9);
    EXPECT_EQ(control<QComboBox>(dialog, R::ID_PROFILE)->currentText(), QStringLiteral("Express"));
    // postA() opens with Delay Submit unchecked, and the schedule button is enabled together with
    // that check box.
    EXPECT_FALSE(control(dialog, R::ID_DELAY_OPTIONS)->isEnabled());
}

TEST_F(PresetPackDialog, DelaySubmitWithScheduleThenOk)
{
    Cfg::PackPreset preset = postA();
    preset.setDepartment("D-12");
    const Cfg::PackPreset original = preset;
    D dialog(nullptr, preset, false, &deps, &profs, {});
    // click() acts as the user does and emits clicked(), which setChecked() would not. Checking
    // Delay Submit has to check the three boxes below as well.
    control<QCheckBox>(dialog, R::ID_DELAY_SUBMIT)->click();
    for (int id : {R::ID_NO_POPUP, R::ID_SILENT_EXTRACT, R::ID_SILENT_SEND})
        EXPECT_TRUE(control<QCheckBox>(dialog, id)->isChecked()) << id;
    EXPECT_TRUE(control(dialog, R::ID_DELAY_OPTIONS)->isEnabled());

    auto schedule = whenDialog(DelaySubmitOptsDlg::DIALOG_ID, [&](QWidget& d) {
        control<QRadioButton>(d, DelaySubmitOptsDlg::ID_WEEKDAYS)->click();
        control<QPushButton>(d, DelaySubmitOptsDlg::ID_DAY_FIRST)->click();
        // The times are typed out of order on purpose; they end up in a std::set, which sorts
        // them.
        control<QLineEdit>(d, DelaySubmitOptsDlg::ID_TIMES)->setText(QStringLiteral("17:00;08:30"));
        click(d, qtmfc::IDOK);
    });
    click(dialog, R::ID_DELAY_OPTIONS);
    EXPECT_TRUE(*schedule);
    // 08:30 is 8 * 60 + 30 = 510 and 17:00 is 17 * 60 = 1020. The schedule is in the dialog's
    // preset as soon as its own dialog is accepted, before OK is pressed here.
    EXPECT_EQ(dialog.preset().delayInfo().minutesInDay(), (std::set<std::int32_t>{510, 1020}));

    // Unchecking Silent Extract takes Silent Send and Delay Submit with it.
    control<QCheckBox>(dialog, R::ID_SILENT_EXTRACT)->click();
    EXPECT_FALSE(control<QCheckBox>(dialog, R::ID_DELAY_SUBMIT)->isChecked());
    EXPECT_FALSE(control(dialog, R::ID_DELAY_OPTIONS)->isEnabled());
    // Checked again so that OK stores a delayed preset; this must also bring back the boxes it
    // depends on.
    control<QCheckBox>(dialog, R::ID_DELAY_SUBMIT)->click();

    click(dialog, qtmfc::IDOK);
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << texts().join(u'|').toStdString();
    // The stored pair moves from the 3 that postA() set to 19 for the client mode and 9 for the
    // mode itself.
    EXPECT_EQ(dialog.preset().processModeClient(), 19u);
    EXPECT_EQ(dialog.preset().processMode(), 9u);
    EXPECT_EQ(dialog.preset().department(), "D-12");
    EXPECT_EQ(dialog.preset().profile(), "Express");
    EXPECT_EQ(preset, original);
}

TEST_F(PresetPackDialog, RefusalsKeepTheDialogAndCancelThePreset)
{
    const Cfg::PackPreset original = postA();
    // The callback answers whether a name is already taken; here that is the case for "Post B"
    // alone.
    D dialog(nullptr, original, false, &deps, &profs, [](const std::string& name) { return name == "Post B"; });
    auto done = whenDialog(D::DIALOG_ID, [&](QWidget& d) {
        control<QLineEdit>(d, R::ID_NAME)->setText(QStringLiteral("Post B"));
        control<QLineEdit>(d, R::ID_DEP_EDIT)->setText(QStringLiteral("not a department"));
        // This is well-formed JSON, but "name" is one of the preset's own settings and may not be
        // set through the additional options.
        control<QPlainTextEdit>(d, R::ID_JSON)->setPlainText(QStringLiteral("{\"name\": \"X\"}"));
        click(d, qtmfc::IDOK);
        // The first OK stopped at the name. With that corrected, the second one gets as far as the
        // JSON, which was wrong from the start.
        control<QLineEdit>(d, R::ID_NAME)->setText(QStringLiteral("Renamed"));
        click(d, qtmfc::IDOK);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(control<QPlainTextEdit>(d, R::ID_JSON)->toPlainText(), QStringLiteral("{\"name\": \"X\"}"));
        click(d, qtmfc::IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), qtmfc::IDCANCEL);
    EXPECT_TRUE(*done);
    // Exactly two prompts for two presses of OK: each reports one problem, the name before the
    // JSON, and the bad department raises none.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("Mailing preset with this name already exists. Please choose "
                                                   "different name."),
                                    QStringLiteral("Invalid JSON format for the additional options.\n\"name\" is a "
                                                   "mailing preset setting")}));

    // The free-text department that fails its expression is stored empty.
    D again(nullptr, original, false, &deps, &profs, {});
    control<QLineEdit>(again, R::ID_DEP_EDIT)->setText(QStringLiteral("not a department"));
    click(again, qtmfc::IDOK);
    ASSERT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.preset().department(), "");
    // No processing box was touched, so the client mode stays 0 and the mode keeps the 3 from
    // postA().
    EXPECT_EQ(again.preset().processModeClient(), 0u);
    EXPECT_EQ(again.preset().processMode(), 3u);
}

} // namespace
