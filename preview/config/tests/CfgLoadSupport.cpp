#include "preview/config/tests/CfgLoadSupport.h"

#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/gui/GuiWait.h"

namespace cfgtreetest {

void LoaderTestBase::SetUp()
{
    capturetest::useTemporaryFolders();
    ProxiesTestBase::SetUp();
    prompts = vltest::ScriptedPrompts::install();
}

void LoaderTestBase::TearDown()
{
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
