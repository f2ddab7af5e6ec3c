// The extraction editors in real windows (under Xvfb with a window manager, see
// scripts/screenshots-preview.sh), saved for a person to look at.
#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/zones/CVLExtractionFieldDlg.h"
#include "preview/wizard/zones/CVLExtractionZoneDlg.h"
#include "preview/wizard/zones/CVLExtractionZonesDlg.h"
#include "preview/wizard/zones/CVLSpaceDetectOptsDlg.h"
#include "preview/wizard/zones/CVLTestExtractionRegExprDlg.h"
#include "preview/wizard/zones/FieldTemplates.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "tests/support/gui/ScreenShots.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTreeWidget>

namespace {

using zonetest::control;
using json::Object;

// A zone with three kinds of field, shared by the list and zone dialog tests. The location is
// left, top, right, bottom, so the box is 7500 wide and 3500 high.
Cfg::ExtractZone addressZone()
{
    Cfg::ExtractZone zone("Address", {Cfg::ExtractField::DefPostal(), Cfg::ExtractField::DefEmail(),
                                      FieldTemplates::makeField(FieldTemplates::LETTER_PAGES_MARK)});
    zone.setLocation({2000, 4500, 9500, 8000});
    zone.setCombineBlocks(Cfg::COMBINE_BLOCKS_IGNORE_BLANK_LINES);
    return zone;
}

class ZoneScreens : public zonetest::WithPrompts {
protected:
    void SetUp() override
    {
        // The base SetUp comes first: it installs the scripted prompts that texts() reads through
        // a pointer which is null until then.
        WithPrompts::SetUp();
        // Sets the show_ctrls bits, without which showAndSave could not expect every numbered
        // control to be visible. TearDown drops this configuration after each test.
        showAllZoneControls();
    }
    // Shows the dialog before checking it, because isVisible() is false for every child of a
    // window that is not shown. The picture is saved first, so it exists even when a check fails.
    template <class D>
    void showAndSave(D& dialog, const char* name)
    {
        dialog.move(60, 60);
        dialog.show();
        vltest::saveWindowsShot({&dialog}, name);
        // Every named control is on screen.
        for (QWidget* child : dialog.template findChildren<QWidget*>()) {
            // toInt() gives 0 for an empty or non-numeric name, so Qt's internal child widgets are
            // skipped and just the controls named by a positive id are checked.
            if (child->objectName().toInt() > 0) {
                EXPECT_TRUE(child->isVisible()) << name << " " << child->objectName().toStdString();
            }
        }
    }
};

TEST_F(ZoneScreens, ZonesList)
{
    CVLExtractionZonesDlg dialog(nullptr);
    dialog.zones() = Cfg::ExtractZones{addressZone(), Cfg::ExtractZone("Reference", {Cfg::ExtractField::DefReference()}),
                                       Cfg::ExtractZone("Page count", {FieldTemplates::makeField(7)})};
    // The zones were assigned after construction, so the list widget has to be filled from them
    // explicitly before its rows are counted.
    dialog.fillList();
    EXPECT_EQ(control<QListWidget>(dialog, ExtractionZonesRules::ID_LIST)->count(), 3);
    showAndSave(dialog, "e5-zones.png");
}

TEST_F(ZoneScreens, ZoneOnBoxWithItsFields)
{
    // The callback ignores its arguments and returns a null QString for whatever field it is
    // given.
    CVLExtractionZoneDlg dialog(nullptr, addressZone(),
                                [](const Cfg::ExtractField&, const std::string&) { return QString(); });
    dialog.initDialog();
    // Rows count from 0, so this is the second field. initDialog() must have filled the tree, as
    // topLevelItem(1) is null with fewer than two rows.
    control<QTreeWidget>(dialog, ExtractionZoneRules::ID_FIELDS)->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(control<QTabBar>(dialog, ExtractionZoneRules::ID_TABS)->currentIndex(), ExtractionZoneRules::BOX_TAB);
    showAndSave(dialog, "e5-zone-box.png");
}

TEST_F(ZoneScreens, FieldWithAValidation)
{
    // On the text "Total: 12.50" the group VAL captures "12.50", which matches value_match and
    // lies between 0.5 and 10000.
    const Cfg::ExtractField amount = zonetest::field(Object{{"name", "amount"},
                                                            {"value_extract", R"(^Total:\h*(?<VAL>[\d.,]+)$)"},
                                                            {"value_type", 2},
                                                            {"value_match", R"([\d.,]+)"},
                                                            {"value_min", 0.5},
                                                            {"value_max", 10000},
                                                            {"default_value", "0"},
                                                            {"width", 12000},
                                                            {"ignore_on_group", 1},
                                                            {"send_to_server", true}});
    CVLExtractionFieldDlg dialog(amount, false, {}, nullptr);
    showAndSave(dialog, "e5-field.png");
}

TEST_F(ZoneScreens, ExtractionTestWithItsResult)
{
    // The dialog is given the field's address, so the field is bound to a name that lasts until
    // the dialog is destroyed.
    const Cfg::ExtractField& postal = Cfg::ExtractField::DefPostal();
    CVLTestExtractionRegExprDlg dialog(nullptr, &postal);
    control<QPlainTextEdit>(dialog, CVLTestExtractionRegExprDlg::ID_INPUT)
        ->setPlainText(QStringLiteral("Ann Smith\nFlat 4, 12 High Street\nLittle Bramford\nAB1 2CD"));
    zonetest::click(dialog, CVLTestExtractionRegExprDlg::ID_TEST);
    // click() runs its handler before returning, so the box is already recorded. Comparing the
    // whole list also proves that no second box appeared.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Value extracted successfully.")});
    EXPECT_FALSE(control<QPlainTextEdit>(dialog, CVLTestExtractionRegExprDlg::ID_OUTPUT)->toPlainText().isEmpty());
    showAndSave(dialog, "e5-regex-test.png");
}

TEST_F(ZoneScreens, WordSeparationOptions)
{
    // Declared before the dialog, which receives its address, and so destroyed after it.
    Cfg::ExtractPreset preset;
    preset.setSpaceAdjustPerc(-15);
    preset.setTrimFrags(true);
    CVLSpaceDetectOptsDlg dialog(nullptr, &preset);
    showAndSave(dialog, "e5-spacing.png");
}

} // namespace
