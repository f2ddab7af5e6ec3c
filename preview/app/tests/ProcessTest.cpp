// The VLPreview program itself against the service stand-in: the exit code tells how
// far the start got. The window is offscreen, where boxes are logged, not shown.
#include "tests/support/svcstub/SvcFixtureStub.h"
#include "tests/support/svcstub/TestWait.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    std::string fixture;
    const char* cfgId; // on the command line; null: the user's own nodes
    const char* waitFor; // in the log; then SIGTERM. Null: the program ends by itself.
    int exitCode;
};

TEST(PreviewProcess, TheExitCodeTellsHowFarTheStartGot)
{
    const Case cases[] = {
        {"Completed", R"({"nodes": {"u=ann/o=sales/a=acme": {"app": {"m": 0}}}})", "u=ann/o=sales/a=acme",
         "Database connection set to", 0},
        // Two nodes of the user running the test and none offered to choose: the window
        // is enabled without configuration.
        {"NeverCompleted", R"({"nodes": {"u=USER/o=a/a=x": {"app": {"m": 0}}, "u=USER/o=b/a=x": {"app": {"m": 0}}}})",
         nullptr, "Continuing without a user configuration", 1},
        {"ImpersonatedUserMissing", R"({"nodes": {"u=ann/o=sales/a=acme": {"app": {}}}})", "u=ann/o=sales/a=acme",
         nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfs::TempDir temp;
        const std::filesystem::path local = temp.path() / "local";
        std::filesystem::create_directories(local / "Vellomar");
        std::string fixture = c.fixture;
        for (std::size_t at; (at = fixture.find("USER")) != std::string::npos;)
            fixture.replace(at, 4, Platform::inst().osUser());
        vltest::SvcFixtureStub svc(fixture);
        std::ofstream(local / "Vellomar" / "VLClientConfig.json")
            << R"({"vlsvc_host": ")" << svc.address() << R"(", "timeouts": {"connect": 2, "default": 3}})";
        const std::filesystem::path logFile = local / "Vellomar" / "log" / "VLPreview.log";

        std::vector<std::string> args{VL_PREVIEW_PROGRAM};
        if (c.cfgId)
            args.insert(args.end(), {"-cfg", c.cfgId});
        testchild::ChildRun run(args,
                                {{"VL_LOCALAPPDATA", local.string()},
                                 {"VL_PROGRAMDATA", (temp.path() / "programdata").string()},
                                 {"QT_QPA_PLATFORM", "offscreen"},
                                 {"HOME", temp.path().string()}},
                                temp.path());
        if (c.waitFor) {
            EXPECT_TRUE(vltest::eventually([&] {
                return testchild::readFile(logFile).find(c.waitFor) != std::string::npos;
            })) << testchild::readFile(logFile);
            run.kill(SIGTERM);
        }
        EXPECT_EQ(run.wait(), c.exitCode) << testchild::readFile(logFile) << run.err();
        EXPECT_NE(testchild::readFile(logFile).find("Stopped. Exit code " + std::to_string(c.exitCode)),
                  std::string::npos);
    }
}

} // namespace
