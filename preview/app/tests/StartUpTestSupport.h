#pragma once
// The application object of the start-up tests: plain templates, scripted boxes, a
// client file of its own, and the start-up procedure run to its end.

#include "preview/app/CVLPreviewApp.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/SvcFixtureStub.h"

#include <string>

namespace pvtest {

class StartUpTest : public procstest::ProxiesTestBase {
protected:
    explicit StartUpTest(CVLPreviewApp::Templates templates = CVLPreviewApp::plainTemplates())
        : app(std::move(templates))
    {
    }
    void SetUp() override;
    void TearDown() override;

    // The client file names the stand-in (short timeouts); the id in use is cfgId, or
    // ann's bare user id when empty.
    void useService(const std::string& address, const std::string& cfgId = std::string());
    // Runs a new start-up procedure, whose completion is the application's continuation,
    // until it called back, or gave up and enabled the
    // window, or ended the program; true when it called back.
    bool runInitCfg();
    // The requests the stand-in received, by tag.
    static int countOf(const vltest::SvcFixtureStub& svc, std::uint8_t tag);

    CVLPreviewApp app;
    vltest::ScriptedPrompts* prompts = nullptr;
};

} // namespace pvtest
