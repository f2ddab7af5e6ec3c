// The preset editors in real windows (under Xvfb with a window manager, see
// scripts/screenshots-preview.sh), saved for a person to look at.
#include "preview/wizard/presets/CfgPresetExtrDlg.h"
#include "preview/wizard/presets/CfgPresetPackDlg.h"
#include "servicelib/cfg/SmallParts.h"
#include "shared/foundation/JsonStream.h"
#include "preview/wizard/presets/DelaySubmitOptsDlg.h"
#include "servicelib/cfg/ExtractField.h"
#include "preview/wizard/presets/tests/PresetsTestSupport.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"
#include "tests/support/gui/ScreenShots.h"

#include <algorithm>

namespace {

// Builds each preset editor from a filled-in preset, shows it as a real window, saves a picture of
// it and then checks that its controls are on screen. The fixture turns the document preset
// switches on before a test body runs, and the mailing test puts its own set in their place before
// it constructs its dialog. The picture is saved before the visibility checks, so a failed check
// still leaves an image to look at.
class PresetDlgScreens : public zonetest::WithPrompts {
protected:
    void SetUp() override
    {
        WithPrompts::SetUp();
        presettest::useSwitches(presettest::documentPresetSwitches());
    }
    // Every named control is on screen, but those of which only one shows at a time.
    static void showAndSave(QWidget& dialog, const char* name, std::initializer_list<int> alternatives = {})
    {
        dialog.move(60, 60);
        dialog.show();
        vltest::saveWindowsShot({&dialog}, name);
        // Controls carry their id as a decimal object name. QString::toInt gives 0 for a name that
        // is not a number, so Qt's inner widgets and unnamed layout helpers drop out at id > 0.
        for (QWidget* child : dialog.findChildren<QWidget*>())
            if (const int id = child->objectName().toInt();
                id > 0 && std::find(alternatives.begin(), alternatives.end(), id) == alternatives.end()) {
                EXPECT_TRUE(child->isVisible()) << name << " " << child->objectName().toStdString();
            }
    }
};

TEST_F(PresetDlgScreens, DocumentPreset)
{
    using json::Object;
    Cfg::ExtractPreset preset;
    preset.setName("Invoices");
    preset.setDescription("Monthly customer invoices");
    preset.setRegex("INV-[0-9]+.*");
    preset.setPackPreset("First class");
    preset.setUseFieldsOnly(true);
    Cfg::ExtractZone address("Address", {Cfg::ExtractField::DefPostal(), Cfg::ExtractField::DefEmail()});
    address.setLocation({2000, 4500, 9500, 8000});
    preset.zones().push_back(address);
    preset.zones().push_back(Cfg::ExtractZone("Reference", {Cfg::ExtractField::DefReference()}));
    // A fixed letter size selects the radio button that makes the page count visible. With a
    // variable size the count stays hidden and the visibility check would fail.
    preset.zones().setFixedLetterSize(3);
    preset.resetLastUsed();
    CfgPresetExtrDlg dialog(nullptr, preset, false, {QStringLiteral("First class"), QStringLiteral("Economy")});
    dialog.resize(560, dialog.sizeHint().height());
    showAndSave(dialog, "e15-document-preset.png");
}

TEST_F(PresetDlgScreens, MailingPreset)
{
    presettest::useSwitches({53, 54, 55, 56, 57, 58, 60, 61, 62, 63, 64, 67, 68, 69, 70, 71, 72});
    const Cfg::Departments deps(json::strToObject(R"({"vals":["Sales","Billing"],"list_mode":true})"), false);
    const Cfg::Profiles profiles(json::strToObject(R"({"vals":[{"name":"Standard"},{"name":"Express"}]})"), false);
    Cfg::PackPreset preset;
    preset.setName("First class");
    preset.setColourMode(Cfg::PACK_COLOR_FIRST_PAGE);
    preset.setDuplex(true);
    preset.setProfile("Express");
    preset.setDepartment("Billing");
    preset.setTitle("Invoice %date%");
    // This 9 and the client mode 19 below are the pair the dialog itself stores once Delay Submit
    // is checked, as the mailing dialog's schedule test shows.
    preset.setProcessMode(9);
    preset.setProcessModeClient(19);
    preset.setAdditional(json::Value(json::Object{{"tray", "A4"}, {"copies", 2}}));
    CfgPresetPackDlg dialog(nullptr, preset, false, &deps, &profiles, {});
    dialog.resize(520, dialog.sizeHint().height());
    // The department is either a list or a free-text edit, depending on list_mode, so neither of
    // the two can be required to show.
    showAndSave(dialog, "e15-mailing-preset.png", {PresetPackRules::ID_DEP_EDIT, PresetPackRules::ID_DEP_LIST});
}

TEST_F(PresetDlgScreens, DelayOptions)
{
    Cfg::DelayInfo schedule;
    schedule.setCount(10);
    schedule.setConsolidateUseExtrPreset(true);
    schedule.setMaxLetters(500);
    schedule.setDaysInWeek({1, 3, 5});
    // Times are minutes after midnight: 08:30 is 510 and 17:00 is 1020.
    schedule.setMinutesInDay({8 * 60 + 30, 17 * 60});
    DelaySubmitOptsDlg dialog(nullptr, schedule);
    showAndSave(dialog, "e15-delay-options.png");
}

} // namespace
