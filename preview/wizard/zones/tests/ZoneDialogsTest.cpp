// The zone, field and option dialogs offscreen, driven by their controls' ids: the parts
// the switches hide, the buttons' states, the focus after a refused OK and what reaches
// the opener on OK and on Cancel.
#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/zones/CVLExtractionFieldDlg.h"
#include "preview/wizard/zones/CVLExtractionFieldTemplate.h"
#include "preview/wizard/zones/CVLExtractionZoneDlg.h"
#include "preview/wizard/zones/CVLExtractionZonesDlg.h"
#include "preview/wizard/zones/CVLSpaceDetectOptsDlg.h"
#include "preview/wizard/zones/CVLTestExtractionRegExprDlg.h"
#include "preview/wizard/zones/CVLTestValidationRegExprDlg.h"
#include "preview/wizard/zones/TestVLPresRegexDlg.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"
#include "servicelib/cfg/ExtractPreset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

namespace {

using zonetest::click;
using zonetest::control;
using zonetest::whenDialog;
using R = ExtractionZoneRules;
using F = ExtractionFieldRules;
using json::Object;

// A field with just a name, a priority and an expression that takes any text. Fields left at
// priority 0 can share a zone, so tests can add several without giving each a priority of its own.
Cfg::ExtractField named(const char* name, int priority = 0)
{
    return zonetest::field(Object{{"name", name}, {"priority", priority}, {"value_extract", "(?<VAL>.+)"}});
}

// A zone that passes OK unchanged: it has a name, two fields, and a rectangle with left 1000 below
// right 9000 and top 2000 below bottom 6000. The tests break one of these at a time. The second
// field is what makes deleting and moving possible.
Cfg::ExtractZone addressZone()
{
    Cfg::ExtractZone zone("Address", {named("postal", 1), named("ref")});
    zone.setLocation({1000, 2000, 9000, 6000});
    return zone;
}

class ZoneDialogs : public zonetest::WithPrompts {
protected:
    void SetUp() override
    {
        // The switches are set up again before each test, because SwitchesHideTheirControls puts
        // its own configuration into g_cfgApp.
        WithPrompts::SetUp();
        showAllZoneControls();
    }
    // An empty string is the answer for "no conflict", so with this check the outer lookup never
    // refuses a field.
    static FieldConflictCheck noConflicts()
    {
        return [](const Cfg::ExtractField&, const std::string&) { return QString(); };
    }
};

TEST_F(ZoneDialogs, SwitchesHideTheirControls)
{
    struct Case {
        int clearedBit;
        std::vector<int> hidden;
    };
    // Each row clears one switch and lists what must disappear with it. Bit 47 hides no control;
    // it takes one entry out of the combine list, which is checked after the loop over the
    // controls.
    const Case cases[] = {
        {45, {R::ID_TABS, R::ID_LOCATION_GROUP, R::ID_LEFT_LABEL, R::ID_LEFT, R::ID_TOP_LABEL, R::ID_TOP,
              R::ID_RIGHT_LABEL, R::ID_RIGHT, R::ID_BOTTOM_LABEL, R::ID_BOTTOM}},
        {46, {R::ID_COMBINE_LABEL, R::ID_COMBINE}},
        {47, {}},
        {48, {R::ID_CUT_LABEL, R::ID_CUT}},
        {50, {R::ID_FIELDS, R::ID_FIELDS_LABEL, R::ID_ADD, R::ID_EDIT, R::ID_DELETE, R::ID_UP, R::ID_DOWN}},
    };
    // Holds the name edit and the test button too. No row lists them as hidden, so they have to
    // stay whichever switch is cleared.
    const std::vector<int> all = {R::ID_NAME, R::ID_TABS, R::ID_LOCATION_GROUP, R::ID_LEFT_LABEL, R::ID_LEFT,
                                  R::ID_TOP_LABEL, R::ID_TOP, R::ID_RIGHT_LABEL, R::ID_RIGHT, R::ID_BOTTOM_LABEL,
                                  R::ID_BOTTOM, R::ID_COMBINE_LABEL, R::ID_COMBINE, R::ID_CUT_LABEL, R::ID_CUT,
                                  R::ID_TEST, R::ID_FIELDS_LABEL, R::ID_ADD, R::ID_EDIT, R::ID_DELETE, R::ID_UP,
                                  R::ID_DOWN, R::ID_FIELDS};
    for (const Case& c : cases) {
        std::initializer_list<int> bits = {45, 46, 47, 48, 50};
        std::vector<int> kept;
        for (int bit : bits)
            if (bit != c.clearedBit)
                kept.push_back(bit);
        json::Array flags;
        // The switches travel as one 64-bit number. The shifted 1 must be 64 bits wide, since
        // shifting a 32-bit int by 45 or more is undefined. No bit above 50 is set, so the cast to
        // long long keeps the value positive.
        std::uint64_t low = 0;
        for (int bit : kept)
            low |= std::uint64_t{1} << bit;
        flags.push_back(json::Value(static_cast<long long>(low)));
        // Has to come before the dialog is built: the dialog takes no switches as an argument and
        // follows those of the global configuration.
        g_cfgApp = std::make_unique<Cfg::App>(json::Value(json::Object{{"show_ctrls", flags}}), false);

        CVLExtractionZoneDlg dialog(nullptr, addressZone(), noConflicts());
        dialog.initDialog();
        for (int id : all) {
            // isHidden is asked rather than isVisible because this dialog is never shown, and
            // isVisible would then be false for each control. The zone has a rectangle, so the
            // right and bottom edits are not hidden for the other reason, an open point tab.
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
            EXPECT_EQ(control(dialog, id)->isHidden(), hidden) << "bit " << c.clearedBit << " control " << id;
        }
        EXPECT_EQ(control<QComboBox>(dialog, R::ID_COMBINE)->count(), c.clearedBit == 47 ? 2 : 3);
    }
}

TEST_F(ZoneDialogs, TabsAndFieldButtonsFollowTheSelection)
{
    // Without a rectangle or a point the zone opens on the point tab with the default position,
    // 6200 from the top and 4500 from the left, and with the controls for the right and bottom
    // sides hidden.
    CVLExtractionZoneDlg dialog(nullptr, Cfg::ExtractZone("One", {named("ref")}), noConflicts());
    dialog.initDialog();
    auto* tabs = control<QTabBar>(dialog, R::ID_TABS);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), R::POINT_TAB);
    EXPECT_EQ(control<QLineEdit>(dialog, R::ID_TOP)->text(), QStringLiteral("6200"));
    EXPECT_EQ(control<QLineEdit>(dialog, R::ID_LEFT)->text(), QStringLiteral("4500"));
    EXPECT_TRUE(control(dialog, R::ID_RIGHT)->isHidden());
    tabs->setCurrentIndex(R::BOX_TAB);
    EXPECT_FALSE(control(dialog, R::ID_RIGHT)->isHidden());
    EXPECT_FALSE(control(dialog, R::ID_BOTTOM_LABEL)->isHidden());

    auto* list = control<QTreeWidget>(dialog, R::ID_FIELDS);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->columnCount(), 6);
    EXPECT_FALSE(control(dialog, R::ID_EDIT)->isEnabled());
    // Selecting the row in code is enough to update the buttons; no click on the list is needed.
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(control(dialog, R::ID_EDIT)->isEnabled());
    // One field: it cannot be deleted, nor moved.
    EXPECT_FALSE(control(dialog, R::ID_DELETE)->isEnabled());
    EXPECT_FALSE(control(dialog, R::ID_UP)->isEnabled());
    EXPECT_FALSE(control(dialog, R::ID_DOWN)->isEnabled());
    // No zone test is installed.
    EXPECT_FALSE(control(dialog, R::ID_TEST)->isEnabled());
}

TEST_F(ZoneDialogs, RefusedOkKeepsTheDialogOpenWithTheFocusOnTheCulprit)
{
    struct Case {
        int edit;
        const char* text;
        QString box;
    };
    // One wrong entry per row, each put into an otherwise acceptable zone. 1000000 is one past the
    // largest value allowed, and 9000 equals the right side, which shows that a rectangle without
    // width is refused as well.
    const Case cases[] = {
        {R::ID_NAME, "", QStringLiteral("Please enter a zone name.")},
        {R::ID_RIGHT, "1000000", QStringLiteral("Please enter an integer between 0 and 999999.")},
        {R::ID_TOP, "12a", QStringLiteral("Please enter a positive integer.")},
        {R::ID_LEFT, "9000", QStringLiteral("Incorrect coordinates. Left should be smaller than right.")},
    };
    for (const Case& c : cases) {
        prompts = vltest::ScriptedPrompts::install();
        CVLExtractionZoneDlg dialog(nullptr, addressZone(), noConflicts());
        dialog.initDialog();
        dialog.show();
        // Keyboard focus belongs to the active window, so the dialog is shown and active before
        // the test looks at where the focus goes.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        control<QLineEdit>(dialog, c.edit)->setText(QString::fromUtf8(c.text));
        click(dialog, qtmfc::IDOK);
        EXPECT_TRUE(dialog.isVisible()) << c.edit;
        EXPECT_EQ(dialog.result(), 0) << c.edit;
        EXPECT_EQ(texts(), QStringList{c.box}) << c.edit;
        EXPECT_EQ(dialog.focusWidget(), control(dialog, c.edit)) << c.edit;
        // The text typed into the edit must not have reached the zone: a refused OK writes
        // nothing.
        EXPECT_EQ(dialog.zone(), addressZone()) << c.edit;
    }
}

TEST_F(ZoneDialogs, FieldAddedThroughTemplateAndFieldDialogs)
{
    CVLExtractionZoneDlg dialog(nullptr, addressZone(), noConflicts());
    // A modal dialog blocks its caller until it closes, so the steps for it are registered before
    // the click that opens it. The control passes from the zone dialog's Add button to this
    // chooser, then to the field dialog, and back through both to the zone dialog.
    auto chooser = whenDialog(CVLExtractionFieldTemplate::DIALOG_ID, [&](QWidget& modal) {
        // The field dialog of the chosen template opens next.
        whenDialog(CVLExtractionFieldDlg::DIALOG_ID, [&](QWidget& field) {
            // "Custom" has no name: refused with the focus on the name.
            click(field, qtmfc::IDOK);
            EXPECT_EQ(texts().value(0), QStringLiteral("Please enter valid name."));
            EXPECT_EQ(field.focusWidget(), control(field, F::ID_NAME));
            control<QLineEdit>(field, F::ID_NAME)->setText(QStringLiteral("total"));
            control<QLineEdit>(field, F::ID_EXTRACT)->setText(QStringLiteral("Total: (?<VAL>\\S+)"));
            click(field, qtmfc::IDOK);
        });
        click(modal, CVLExtractionFieldTemplate::BUTTON_IDS[9]);
    });
    auto zoneShown = whenDialog(CVLExtractionZoneDlg::DIALOG_ID, [&](QWidget& zone) {
        click(zone, R::ID_ADD);
        auto* list = control<QTreeWidget>(zone, R::ID_FIELDS);
        ASSERT_EQ(list->topLevelItemCount(), 3);
        EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("total"));
        click(zone, qtmfc::IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), qtmfc::IDOK);
    // Checks that both handlers really ran. If a dialog did not open, the expectations inside its
    // handler would be skipped without a failure.
    EXPECT_TRUE(*chooser && *zoneShown);
    ASSERT_EQ(dialog.zone().fields().size(), 3u);
    // The new field comes after the two that the zone already had, so it is found at index 2.
    EXPECT_EQ(dialog.zone().fields()[2].strRegex(), "Total: (?<VAL>\\S+)");
}

TEST_F(ZoneDialogs, CancelLeavesTheOpenersCopyAlone)
{
    Cfg::ExtractZone second("Body", {named("notes")});
    const Cfg::ExtractZones original{addressZone(), second};
    CVLExtractionZonesDlg zones(nullptr);
    // The opener fills the dialog's own list through this reference; original is kept apart as the
    // value to compare with.
    zones.zones() = original;
    // Edit the first zone: delete a field, move, rename, then cancel the zone dialog;
    // then remove the second zone and cancel the list.
    auto zoneSeen = whenDialog(CVLExtractionZoneDlg::DIALOG_ID, [&](QWidget& zone) {
        auto* list = control<QTreeWidget>(zone, R::ID_FIELDS);
        // Row 1 is "ref". Moving it up puts it in row 0 and the selection goes with it, so the
        // delete that follows removes "ref" and not "postal".
        list->topLevelItem(1)->setSelected(true);
        click(zone, R::ID_UP);
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("ref"));
        EXPECT_TRUE(list->topLevelItem(0)->isSelected());
        click(zone, R::ID_DELETE);
        EXPECT_EQ(list->topLevelItemCount(), 1);
        control<QLineEdit>(zone, R::ID_NAME)->setText(QStringLiteral("Changed"));
        click(zone, qtmfc::IDCANCEL);
    });
    auto listSeen = whenDialog(CVLExtractionZonesDlg::DIALOG_ID, [&](QWidget& list) {
        auto* box = control<QListWidget>(list, ExtractionZonesRules::ID_LIST);
        EXPECT_EQ(box->currentRow(), 0);
        // Opens the zone dialog on row 0 and returns only after its handler has pressed Cancel, so
        // the comparison on the next line already sees the outcome of that cancel.
        click(list, ExtractionZonesRules::ID_EDIT);
        EXPECT_EQ(zones.zones(), original);
        box->setCurrentRow(1);
        // The answer is queued first, because the question is asked and answered within the click
        // on Remove.
        prompts->answerNext(qtmfc::IDYES);
        click(list, ExtractionZonesRules::ID_REMOVE);
        EXPECT_EQ(box->count(), 1);
        click(list, qtmfc::IDCANCEL);
    });
    EXPECT_EQ(zones.DoModal(), qtmfc::IDCANCEL);
    EXPECT_TRUE(*zoneSeen && *listSeen);
    // Just the one question about the second zone: cancelling the changed first zone asks nothing.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("You are removing a zone with name Body.\r\n\tAre you sure?")});
}

TEST_F(ZoneDialogs, ZoneTestTakesTheCommittedZoneAndGivesBackItsResult)
{
    std::optional<Cfg::ExtractZone> seen;
    // Stands in for the zone test: it records the zone it was given and returns a copy with a new
    // point. The opener is installed before the dialog is set up, since the test button stays
    // disabled without one.
    CVLExtractionZoneDlg::setZoneTestOpener([&](QWidget*, const Cfg::ExtractZone& zone) {
        seen = zone;
        Cfg::ExtractZone tested = zone;
        tested.setMostProbablePoint({111, 222});
        return std::optional<Cfg::ExtractZone>(tested);
    });
    CVLExtractionZoneDlg dialog(nullptr, addressZone(), noConflicts());
    dialog.initDialog();
    ASSERT_TRUE(control(dialog, R::ID_TEST)->isEnabled());
    control<QLineEdit>(dialog, R::ID_NAME)->setText(QStringLiteral("Tested"));
    click(dialog, R::ID_TEST);
    // The opener is shared by all zone dialogs and its lambda refers to the local variable seen.
    // Left installed, it would outlive that variable and would also enable the test button in
    // tests that expect it disabled.
    CVLExtractionZoneDlg::setZoneTestOpener({});
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name(), "Tested");
    // The zone went in with a rectangle and so began on the box tab. The point in the returned
    // zone moves the dialog to the point tab and fills its edits with 111 and 222.
    EXPECT_EQ(control<QTabBar>(dialog, R::ID_TABS)->currentIndex(), R::POINT_TAB);
    EXPECT_EQ(control<QLineEdit>(dialog, R::ID_LEFT)->text(), QStringLiteral("111"));
    EXPECT_EQ(control<QLineEdit>(dialog, R::ID_TOP)->text(), QStringLiteral("222"));
    EXPECT_EQ(dialog.zone().mostProbablePoint(), Cfg::Point(111, 222));
}

TEST_F(ZoneDialogs, FieldDialogFocusAndCancel)
{
    const Cfg::ExtractField original = zonetest::field(Object{{"name", "count"},
                                                              {"value_extract", "n=(?<VAL>\\d+)"},
                                                              {"value_type", 1},
                                                              {"value_match", "\\d+"},
                                                              {"priority", 7}});
    {
        CVLExtractionFieldDlg dialog(original, false, noConflicts(), nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(control<QComboBox>(dialog, F::ID_PRIORITY)->currentText(), QStringLiteral("7"));
        EXPECT_TRUE(control(dialog, F::ID_PRIORITY)->isEnabled());
        EXPECT_FALSE(control(dialog, F::ID_MIN)->isEnabled());
        // Ticking the box enables the minimum, fills in 0 and moves the focus there, ready for
        // typing.
        control<QCheckBox>(dialog, F::ID_MIN_CHECK)->click();
        EXPECT_EQ(control<QLineEdit>(dialog, F::ID_MIN)->text(), QStringLiteral("0"));
        EXPECT_EQ(dialog.focusWidget(), control(dialog, F::ID_MIN));
        control<QLineEdit>(dialog, F::ID_MIN)->setText(QStringLiteral("12a"));
        click(dialog, qtmfc::IDOK);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.focusWidget(), control(dialog, F::ID_MIN));
        // The minimum is corrected before the width is spoiled, so the second refusal can only be
        // about the width. That makes two boxes, one for each refused OK.
        control<QLineEdit>(dialog, F::ID_MIN)->setText(QStringLiteral("10"));
        control<QLineEdit>(dialog, F::ID_WIDTH)->setText(QStringLiteral("1000000"));
        click(dialog, qtmfc::IDOK);
        EXPECT_EQ(dialog.focusWidget(), control(dialog, F::ID_WIDTH));
        EXPECT_EQ(texts().size(), 2);
        // Purpose "Custom Data" shows 0 and disables the priority.
        control<QLineEdit>(dialog, F::ID_WIDTH)->setText(QStringLiteral("0"));
        control<QComboBox>(dialog, F::ID_PURPOSE)->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user,
        // so the signal is sent by hand to make the dialog react.
        emit control<QComboBox>(dialog, F::ID_PURPOSE)->activated(1);
        EXPECT_EQ(control<QComboBox>(dialog, F::ID_PRIORITY)->currentText(), QStringLiteral("0"));
        EXPECT_FALSE(control(dialog, F::ID_PRIORITY)->isEnabled());
        dialog.reject();
    }
    // Letter Pages on a field that compares its values: the question, No, the focus on the grouping.
    CVLExtractionFieldDlg dialog(original, false, noConflicts(), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    control<QAbstractButton>(dialog, F::ID_MARK_LETTER_PAGES)->click();
    EXPECT_EQ(control<QLineEdit>(dialog, F::ID_MAX)->text(), QStringLiteral("1998"));
    prompts->answerNext(qtmfc::IDNO);
    click(dialog, qtmfc::IDOK);
    EXPECT_EQ(dialog.focusWidget(), control(dialog, F::ID_GROUPING));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ZoneDialogs, TestDialogsShowTheirResults)
{
    // The three dialogs share one set of prompts, so their boxes add up: the extraction's is
    // number 0, the validation's number 1 and the title test's number 2.
    const Cfg::ExtractField f = zonetest::field(Object{{"name", "f"}, {"value_extract", R"(^To:\n(?<VAL>(.+\n?)+))"}});
    CVLTestExtractionRegExprDlg extraction(nullptr, &f);
    control<QPlainTextEdit>(extraction, CVLTestExtractionRegExprDlg::ID_INPUT)
        ->setPlainText(QStringLiteral("To:\nAnn Smith\nTown"));
    click(extraction, CVLTestExtractionRegExprDlg::ID_TEST);
    // The output is compared with plain line feeds because toPlainText separates lines that way,
    // whatever line ends the text was set with.
    EXPECT_EQ(control<QPlainTextEdit>(extraction, CVLTestExtractionRegExprDlg::ID_OUTPUT)->toPlainText(),
              QStringLiteral("Ann Smith\nTown"));
    EXPECT_EQ(texts().value(0), QStringLiteral("Value extracted successfully."));

    const std::string expression = "\\d+";
    CVLTestValidationRegExprDlg validation(nullptr, QString(), expression);
    control<QPlainTextEdit>(validation, CVLTestValidationRegExprDlg::ID_INPUT)->setPlainText(QStringLiteral("12x"));
    click(validation, qtmfc::IDOK);
    EXPECT_EQ(texts().value(1), CVLTestValidationRegExprDlg::DEFAULT_FAILURE_TEXT);
    // A failed validation is only reported. It does not keep this dialog open as a refused entry
    // does in the editors.
    EXPECT_EQ(validation.result(), QDialog::Accepted);

    const QString pattern = QStringLiteral("Invoice.*");
    TestVLPresRegexDlg title(nullptr, &pattern);
    control<QLineEdit>(title, TestVLPresRegexDlg::ID_TITLE)->setText(QStringLiteral("invoice 7"));
    click(title, qtmfc::IDOK);
    EXPECT_EQ(texts().value(2), QStringLiteral("Title \"invoice 7\" matched by \"Invoice.*\"."));
    EXPECT_EQ(captions().value(2), QStringLiteral("Title Match Test"));
}

TEST_F(ZoneDialogs, WordSeparationWritesOnOkOnly)
{
    Cfg::ExtractPreset preset;
    // The check box shows the opposite of this flag: true here means that the detection box starts
    // unticked, and ticking it writes false.
    preset.setNoSpacesInFrags(true);
    preset.setSpaceAdjustPerc(10);
    const Cfg::ExtractPreset original = preset;
    {
        CVLSpaceDetectOptsDlg dialog(nullptr, &preset);
        auto* detect = control<QCheckBox>(dialog, CVLSpaceDetectOptsDlg::ID_DETECT_SPACES);
        EXPECT_FALSE(detect->isChecked());
        detect->setChecked(true);
        control<QCheckBox>(dialog, CVLSpaceDetectOptsDlg::ID_REMOVE_SHADOW)->setChecked(true);
        dialog.reject();
    }
    EXPECT_EQ(preset, original);

    CVLSpaceDetectOptsDlg dialog(nullptr, &preset);
    control<QCheckBox>(dialog, CVLSpaceDetectOptsDlg::ID_DETECT_SPACES)->setChecked(true);
    control<QCheckBox>(dialog, CVLSpaceDetectOptsDlg::ID_TRIM_FRAGMENTS)->setChecked(true);
    control<QCheckBox>(dialog, CVLSpaceDetectOptsDlg::ID_SEPARATE_SEGMENTS)->setChecked(true);
    // All three boxes are ticked by now, yet the bad percentage holds everything back: the preset
    // is written as a whole or not at all.
    control<QLineEdit>(dialog, CVLSpaceDetectOptsDlg::ID_PERCENTAGE)->setText(QStringLiteral("wide"));
    click(dialog, qtmfc::IDOK);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Please enter an integer.")});
    EXPECT_EQ(preset, original);
    // Negative percentages are accepted.
    control<QLineEdit>(dialog, CVLSpaceDetectOptsDlg::ID_PERCENTAGE)->setText(QStringLiteral("-35"));
    click(dialog, qtmfc::IDOK);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(preset.noSpacesInFrags());
    EXPECT_TRUE(preset.trimFrags());
    EXPECT_TRUE(preset.separateSegs());
    // The shadow box was ticked only in the cancelled dialog, so this also shows that nothing was
    // left over from it.
    EXPECT_FALSE(preset.detectShadows());
    EXPECT_EQ(preset.spaceAdjustPerc(), -35);

    click(dialog, CVLSpaceDetectOptsDlg::ID_HELP_DETECT);
    EXPECT_EQ(texts().last(), CVLSpaceDetectOptsDlg::helpText(CVLSpaceDetectOptsDlg::ID_HELP_DETECT));
    EXPECT_TRUE(texts().last().startsWith(QStringLiteral("Used during text extraction")));
    EXPECT_FALSE(texts().last().contains(QLatin1Char('\r')));
}

} // namespace
