// The preset editors in real windows (under Xvfb with a window manager, see
// scripts/screenshots-preview.sh), saved for a person to look at.
#include "preview/wizard/presets/DelaySubmitOptsDlg.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"
#include "tests/support/gui/ScreenShots.h"

namespace {

class PresetDlgScreens : public zonetest::WithPrompts {};

TEST_F(PresetDlgScreens, DelayOptions)
{
    Cfg::DelayInfo schedule;
    schedule.setCount(10);
    schedule.setConsolidateUseExtrPreset(true);
    schedule.setMaxLetters(500);
    schedule.setDaysInWeek({1, 3, 5});
    schedule.setMinutesInDay({8 * 60 + 30, 17 * 60});
    DelaySubmitOptsDlg dialog(nullptr, schedule);
    dialog.move(60, 60);
    dialog.show();
    vltest::saveWindowsShot({&dialog}, "e15-delay-options.png");
    for (QWidget* child : dialog.findChildren<QWidget*>())
        if (child->objectName().toInt() > 0) {
            EXPECT_TRUE(child->isVisible()) << child->objectName().toStdString();
        }
}

} // namespace
