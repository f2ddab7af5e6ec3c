/*
 * Looks the switch up in g_cfgApp, checking the range before test is called.
 */
#include "preview/config/forms/RunningShowCtrls.h"

#include "preview/app/CfgApp.h"

bool runningUserShows(std::size_t bit)
{
    if (!g_cfgApp)
        return true;
    return bit < Cfg::ShowCtrls::COUNT && g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.test(bit);
}
