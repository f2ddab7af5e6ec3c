/*
 * Brings up what the loader tests talk to, in order of dependence: database, then service, then
 * relay, where the service gets the database's port and the relay the service's. The fixture runs
 * client code with scripted prompts and connects it to whichever port a test hands in.
 */
#include "preview/config/tests/CfgLoadSupport.h"

#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/gui/GuiWait.h"

namespace cfgtreetest {

SeededService::SeededService(const std::string& fixture, const std::string& operatorSite)
{
    testdb::DBServerProcess::writeConfig(dbData_.path());
    db_.emplace(dbData_.path());
    if (!db_->listening())
        throw std::runtime_error("the database server did not start");
    svc_.emplace(capturetest::ServicePrograms{VL_SERVICE_PATH, VL_VLDEMO_PATH}, db_->port(), fixture, operatorSite,
                 operatorSite);
    relay_.emplace(svc_->port());
}

void LoaderTestBase::SetUp()
{
    capturetest::useTemporaryFolders();
    ProxiesTestBase::SetUp();
    prompts = vltest::ScriptedPrompts::install();
}

void LoaderTestBase::TearDown()
{
    // Pending events run while the base fixture's state is still there, before its own teardown.
    vltest::drainEvents();
    ProxiesTestBase::TearDown();
}

void LoaderTestBase::useService(std::uint16_t port)
{
    procstest::writeClientFile(R"({"vlsvc_host": "127.0.0.1:)" + std::to_string(port) +
                               R"(", "timeouts": {"connect": 2, "default": 5}})");
    Proxies::inst().init("u=ann/o=sales/a=acme", "ann");
}

} // namespace cfgtreetest
