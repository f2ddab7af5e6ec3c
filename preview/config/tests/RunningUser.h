#pragma once

#include "preview/app/CfgApp.h"

#include <initializer_list>
#include <memory>

namespace cfgtreetest {

// The running user's App part for one test: every show_ctrls switch on but the ones given.
class RunningUser {
public:
    explicit RunningUser(std::initializer_list<std::size_t> off = {})
    {
        saved_ = std::move(g_cfgApp);
        g_cfgApp = std::make_unique<Cfg::App>();
        auto& switches = g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value;
        for (std::size_t bit = 0; bit < Cfg::ShowCtrls::COUNT; ++bit)
            switches.set(bit, true);
        for (std::size_t bit : off)
            switches.set(bit, false);
    }
    ~RunningUser() { g_cfgApp = std::move(saved_); }
    RunningUser(const RunningUser&) = delete;
    RunningUser& operator=(const RunningUser&) = delete;

private:
    std::unique_ptr<Cfg::App> saved_;
};

} // namespace cfgtreetest
