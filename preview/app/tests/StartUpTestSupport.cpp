/*
 * The fixture gives each test a main window that starts disabled and no configuration object left
 * over from another test. A test calls useService first, which writes the client file and then has
 * Proxies take it up, and runInitCfg after it. That call recognises a procedure that gave up by
 * the window having become enabled, so the disabling in SetUp is what makes its result meaningful.
 */
#include "preview/app/tests/StartUpTestSupport.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLCmdInfo.h"
#include "preview/app/CfgApp.h"
#include "preview/app/startup/InitCfgProc.h"
#include "tests/support/gui/GuiWait.h"

#include <algorithm>

namespace pvtest {

void StartUpTest::SetUp()
{
    ProxiesTestBase::SetUp();
    prompts = vltest::ScriptedPrompts::install();
    g_cfgApp.reset();
    app.mainFrame().setEnabled(false);
}

void StartUpTest::TearDown()
{
    // The global object is dropped and pending events are run while the base fixture is still set
    // up.
    g_cfgApp.reset();
    vltest::drainEvents();
    ProxiesTestBase::TearDown();
}

void StartUpTest::useService(const std::string& address, const std::string& cfgId)
{
    procstest::writeClientFile(R"({"vlsvc_host": ")" + address + R"(", "timeouts": {"connect": 2, "default": 3}})");
    Proxies::inst().init(cfgId, "ann");
}

bool StartUpTest::runInitCfg()
{
    bool done = false;
    app.startUp().run([&] {
        done = true;
        app.onInitCfgDone(Proxies::inst().cfgId(), g_cfgApp != nullptr, CVLCmdInfo());
    });
    // Giving up or ending the program never sets done, so the wait also watches for these two
    // outcomes.
    vltest::waitUntil([&] {
        return done || app.mainFrame().isEnabled() || app.exitCode() == InitCfgProc::EXIT_NO_IMPERSONATED_USER;
    });
    vltest::drainEvents();
    return done;
}

int StartUpTest::countOf(const vltest::SvcFixtureStub& svc, std::uint8_t tag)
{
    const auto requests = svc.requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [tag](const auto& r) { return r.tag == tag; }));
}

} // namespace pvtest
