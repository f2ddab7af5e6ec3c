// "Document Preset" offscreen, driven by its controls' ids: the switches, the page
// count's visibility, the zone list's buttons through the zone dialog, and OK and Cancel.
#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/presets/CfgPresetExtrDlg.h"
#include "preview/wizard/zones/CVLExtractionFieldDlg.h"
#include "preview/wizard/zones/CVLExtractionFieldTemplate.h"
#include "preview/wizard/zones/CVLExtractionZoneDlg.h"
#include "preview/wizard/zones/ExtractionFieldRules.h"
#include "preview/wizard/zones/ExtractionZoneRules.h"
#include "preview/wizard/presets/tests/PresetsTestSupport.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"
#include "servicelib/cfg/ExtractField.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

using zonetest::click;
using zonetest::control;
using zonetest::whenDialog;
using D = CfgPresetExtrDlg;
using F = ExtractionFieldRules;
using json::Object;

// Runs the document preset editor on a preset with two zones and acts on it as a user would,
// finding controls by id. Switches are set before a dialog is constructed, and handlers for modal
// dialogs are registered before the click or DoModal call that opens them, because that call does
// not return until the dialog closes. Prompts raised on the way are collected by the fixture and
// compared through texts() and captions(). The tests also check that edits stay in the dialog's
// own preset and never reach the caller's object.
Cfg::ExtractPreset twoZones()
{
    Cfg::ExtractPreset preset;
    preset.setName("Invoices");
    preset.setRegex("INV.*");
    preset.setPackPreset("Post A");
    Cfg::ExtractZone address("Address", {Cfg::ExtractField(Object{{"name", "postal"}, {"priority", 1}})});
    // A zone with this location is listed as "box", while Footer, which gets none, is listed as
    // "point".
    address.setLocation({1000, 2000, 9000, 6000});
    preset.zones().push_back(address);
    preset.zones().push_back(Cfg::ExtractZone("Footer", {Cfg::ExtractField(Object{{"name", "page"}})}));
    // Gives the preset an automatic date, so the date field shows something other than "never".
    preset.resetLastUsed();
    return preset;
}

class PresetExtrDialog : public zonetest::WithPrompts {
protected:
    // Turns on every document preset switch except the given one. No switch has the number -1, so
    // passing -1 leaves them all on.
    static void showAllBut(int cleared)
    {
        std::vector<int> bits;
        for (int bit : presettest::documentPresetSwitches())
            if (bit != cleared)
                bits.push_back(bit);
        presettest::useSwitches(bits);
    }
    void SetUp() override
    {
        WithPrompts::SetUp();
        showAllBut(-1);
    }
};

TEST_F(PresetExtrDialog, SwitchesHideTheirControls)
{
    struct Case {
        int clearedBit;
        std::vector<int> hidden;
    };
    // Each row clears one switch and names the full set of controls that must vanish with it.
    // Whatever is not named must stay visible, so a switch that hides too much fails as well as
    // one that hides too little.
    const Case cases[] = {
        {-1, {}},
        {33, {D::ID_MIXED_TEMPLATES}},
        {34, {D::ID_ADDRESS_ONLY}},
        {35, {D::ID_SKIP_FIRST_PAGE}},
        {37, {D::ID_AUTOGEN_LABEL, D::ID_AUTOGEN_DATE}},
        {38, {D::ID_SPACING}},
        {44, {D::ID_ZONES, D::ID_ZONES_LABEL, D::ID_ADD, D::ID_REMOVE, D::ID_EDIT}},
        {80, {D::ID_PAGES, D::ID_PAGES_LABEL, D::ID_VARIABLE, D::ID_SINGLE, D::ID_FIXED, D::ID_LETTER_SIZE}},
    };
    const int all[] = {D::ID_NAME, D::ID_DESCRIPTION, D::ID_MATCH, D::ID_TEST, D::ID_MAILING_PRESET,
                       D::ID_MIXED_TEMPLATES, D::ID_ADDRESS_ONLY, D::ID_SKIP_FIRST_PAGE, D::ID_SPACING,
                       D::ID_AUTOGEN_LABEL, D::ID_AUTOGEN_DATE, D::ID_LETTER_SIZE, D::ID_VARIABLE, D::ID_SINGLE,
                       D::ID_FIXED, D::ID_PAGES, D::ID_PAGES_LABEL, D::ID_ZONES_LABEL, D::ID_ZONES, D::ID_ADD,
                       D::ID_REMOVE, D::ID_EDIT};
    Cfg::ExtractPreset preset = twoZones();
    // The page count shows just for fixed letters, so without this the first row, which hides
    // nothing, would fail on ID_PAGES and its label.
    preset.zones().setFixedLetterSize(3);
    for (const Case& c : cases) {
        showAllBut(c.clearedBit);
        D dialog(nullptr, preset, false, {QStringLiteral("Post A")});
        for (int id : all) {
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
            // The dialog is never shown here, so isVisible() would be false for every control.
            // isVisibleTo() asks whether the control would appear if the dialog did.
            EXPECT_EQ(control(dialog, id)->isVisibleTo(&dialog), !hidden) << c.clearedBit << " " << id;
        }
    }
}

TEST_F(PresetExtrDialog, PageCountShowsOnlyForFixed)
{
    D dialog(nullptr, twoZones(), false, {});
    auto* pages = control(dialog, D::ID_PAGES);
    // twoZones() sets no fixed letter size, and such a preset opens as variable.
    EXPECT_TRUE(control<QRadioButton>(dialog, D::ID_VARIABLE)->isChecked());
    EXPECT_FALSE(pages->isVisibleTo(&dialog));
    control<QRadioButton>(dialog, D::ID_FIXED)->click();
    EXPECT_TRUE(pages->isVisibleTo(&dialog));
    EXPECT_TRUE(control(dialog, D::ID_PAGES_LABEL)->isVisibleTo(&dialog));
    control<QRadioButton>(dialog, D::ID_SINGLE)->click();
    EXPECT_FALSE(pages->isVisibleTo(&dialog));
}

TEST_F(PresetExtrDialog, MailingPresetComboAndAutogenDate)
{
    Cfg::ExtractPreset preset = twoZones();
    D known(nullptr, preset, false, {QStringLiteral("Post B"), QStringLiteral("Post A")});
    // "Post A" is second in the offered names, so finding it at index 1 shows that the selection
    // goes by name and not by position.
    EXPECT_EQ(control<QComboBox>(known, D::ID_MAILING_PRESET)->currentIndex(), 1);
    EXPECT_NE(control<QLineEdit>(known, D::ID_AUTOGEN_DATE)->text(), QStringLiteral("never"));
    preset.setPackPreset("Elsewhere");
    preset.deleteLastUsed();
    D unknown(nullptr, preset, false, {QStringLiteral("Post A")});
    // A mailing preset that is not among the offered names is still displayed, so opening the
    // editor does not silently replace it with another.
    EXPECT_EQ(control<QComboBox>(unknown, D::ID_MAILING_PRESET)->currentText(), QStringLiteral("Elsewhere"));
    EXPECT_EQ(control<QLineEdit>(unknown, D::ID_AUTOGEN_DATE)->text(), QStringLiteral("never"));
}

TEST_F(PresetExtrDialog, RemovingEveryZoneThenOkIsRefusedAndCancelKeepsThePreset)
{
    const Cfg::ExtractPreset preset = twoZones();
    D dialog(nullptr, preset, false, {QStringLiteral("Post A"), QStringLiteral("Post B")});
    // The handler runs while DoModal is blocking below, and it must end by closing the dialog or
    // DoModal would not return.
    auto done = whenDialog(D::DIALOG_ID, [&](QWidget& d) {
        auto* list = control<QTreeWidget>(d, D::ID_ZONES);
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_FALSE(control(d, D::ID_REMOVE)->isEnabled());
        control<QComboBox>(d, D::ID_MAILING_PRESET)->setCurrentIndex(1);
        // Row 0 is removed twice: after the first removal Footer moves up into its place. The row
        // has to be selected again each time, since Remove is enabled by a selection.
        for (int i = 0; i < 2; ++i) {
            list->topLevelItem(0)->setSelected(true);
            EXPECT_TRUE(control(d, D::ID_REMOVE)->isEnabled());
            click(d, D::ID_REMOVE);
        }
        EXPECT_EQ(list->topLevelItemCount(), 0);
        EXPECT_FALSE(control(d, D::ID_EDIT)->isEnabled());
        click(d, qtmfc::IDOK);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(texts(), QStringList{QStringLiteral("No extraction zones specified. Please add extraction zone.")});
        EXPECT_EQ(captions(), QStringList{QStringLiteral("Document preset")});
        // The refused OK leaves the user's other changes in the controls, here the switch from
        // "Post A" to "Post B".
        EXPECT_EQ(control<QComboBox>(d, D::ID_MAILING_PRESET)->currentText(), QStringLiteral("Post B"));
        click(d, qtmfc::IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), qtmfc::IDCANCEL);
    // The flag tells that the handler really ran. Without this check, expectations inside a
    // handler that was never called would pass unnoticed.
    EXPECT_TRUE(*done);
    EXPECT_EQ(preset, twoZones());
}

TEST_F(PresetExtrDialog, ZoneAddedThroughTheZoneDialogThenFixedPagesChecked)
{
    Cfg::ExtractPreset preset = twoZones();
    preset.setType(Cfg::EXTRACT_PRESET_ATTACHMENT);
    D dialog(nullptr, preset, false, {QStringLiteral("Post A")});
    auto* list = control<QTreeWidget>(dialog, D::ID_ZONES);
    EXPECT_EQ(list->topLevelItemCount(), 0); // an attachments preset shows no zones at first

    // Adding a zone shows them all. Its first field is named as one of Address's: the
    // field dialog refuses it with the cross-zone text.
    auto chooser = whenDialog(CVLExtractionFieldTemplate::DIALOG_ID, [&](QWidget& modal) {
        // Registered from within the chooser's handler, ahead of the click that leads to the field
        // dialog, so that it is already waiting when that dialog opens.
        whenDialog(CVLExtractionFieldDlg::DIALOG_ID, [&](QWidget& field) {
            control<QLineEdit>(field, F::ID_NAME)->setText(QStringLiteral("postal"));
            control<QLineEdit>(field, F::ID_EXTRACT)->setText(QStringLiteral("Total: (?<VAL>\\S+)"));
            click(field, qtmfc::IDOK);
            EXPECT_EQ(texts().value(0), QStringLiteral("Conficting field already exists in zone\"Address\". Please "
                                                       "check name and priority values."));
            // The same field dialog is still open after the refusal, so correcting the name and
            // pressing OK again is enough.
            control<QLineEdit>(field, F::ID_NAME)->setText(QStringLiteral("total"));
            click(field, qtmfc::IDOK);
        });
        click(modal, CVLExtractionFieldTemplate::BUTTON_IDS[9]);
    });
    auto zoneSeen = whenDialog(CVLExtractionZoneDlg::DIALOG_ID, [&](QWidget& zone) {
        click(zone, ExtractionZoneRules::ID_ADD);
        control<QLineEdit>(zone, ExtractionZoneRules::ID_NAME)->setText(QStringLiteral("Added"));
        click(zone, qtmfc::IDOK);
        // If OK was refused the zone dialog would stay open and block the test for good.
        // Cancelling lets the test go on and fail at the row count instead.
        if (zone.isVisible())
            click(zone, qtmfc::IDCANCEL);
    });
    click(dialog, D::ID_ADD);
    EXPECT_TRUE(*zoneSeen && *chooser);
    // The two zones that were hidden at first plus the new one, which comes last.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("Added"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("box"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("point"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("postal;"));

    control<QRadioButton>(dialog, D::ID_FIXED)->click();
    control<QLineEdit>(dialog, D::ID_PAGES)->setText(QStringLiteral("1999"));
    click(dialog, qtmfc::IDOK);
    // Index 1 follows the field conflict at index 0, so no other prompt came between them.
    // QList::value gives an empty string, not a crash, if the prompt is absent.
    EXPECT_EQ(texts().value(1), QStringLiteral("Please enter an integer between 1 and 1998."));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    control<QLineEdit>(dialog, D::ID_PAGES)->setText(QStringLiteral("1998"));
    click(dialog, qtmfc::IDOK);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.preset().zones().size(), 3u);
    EXPECT_EQ(dialog.preset().zones().fixedLetterSize(), 1998);
    // The caller's preset still has two zones and a negative fixed size, which stands for variable
    // letters, although the dialog's own now has three zones and 1998 pages.
    EXPECT_TRUE(preset.zones().size() == 2 && preset.zones().fixedLetterSize() < 0);
}

} // namespace
