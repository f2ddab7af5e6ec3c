// The preset editors in real windows (under Xvfb with a window manager, see
// scripts/screenshots-preview.sh), saved for a person to look at.
#include "preview/wizard/presets/CfgPresetExtrDlg.h"
#include "preview/wizard/presets/DelaySubmitOptsDlg.h"
#include "servicelib/cfg/ExtractField.h"
#include "preview/wizard/presets/tests/PresetsTestSupport.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"
#include "tests/support/gui/ScreenShots.h"

namespace {

class PresetDlgScreens : public zonetest::WithPrompts {
protected:
    void SetUp() override
    {
        WithPrompts::SetUp();
        presettest::useSwitches(presettest::documentPresetSwitches());
    }
    static void showAndSave(QWidget& dialog, const char* name)
    {
        dialog.move(60, 60);
        dialog.show();
        vltest::saveWindowsShot({&dialog}, name);
        for (QWidget* child : dialog.findChildren<QWidget*>())
            if (child->objectName().toInt() > 0) {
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
    preset.zones().setFixedLetterSize(3);
    preset.resetLastUsed();
    CfgPresetExtrDlg dialog(nullptr, preset, false, {QStringLiteral("First class"), QStringLiteral("Economy")});
    dialog.resize(560, dialog.sizeHint().height());
    showAndSave(dialog, "e15-document-preset.png");
}

TEST_F(PresetDlgScreens, DelayOptions)
{
    Cfg::DelayInfo schedule;
    schedule.setCount(10);
    schedule.setConsolidateUseExtrPreset(true);
    schedule.setMaxLetters(500);
    schedule.setDaysInWeek({1, 3, 5});
    schedule.setMinutesInDay({8 * 60 + 30, 17 * 60});
    DelaySubmitOptsDlg dialog(nullptr, schedule);
    showAndSave(dialog, "e15-delay-options.png");
}

} // namespace
