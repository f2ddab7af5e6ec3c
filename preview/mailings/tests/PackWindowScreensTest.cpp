// The desktop program itself on a seeded draft of drawn pages: the mailing window opens
// with its first page drawn, and Page Down shows the next page. With VL_SCREENSHOT_DIR set
// (scripts/screenshots-preview.sh) both states are saved as screenshots.
#include "preview/mailings/tests/PackDocWorld.h"

#include "preview/mailings/tests/DrawnMailing.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace packtest {
namespace {

class PackWindowScreens : public PackDocTestBase {};

std::string previewLog()
{
    const char* local = std::getenv("VL_LOCALAPPDATA");
    return testchild::readFile(std::filesystem::path(local) / "Vellomar" / "log" / "VLPreview.log");
}

void screenshot(const std::string& name, const std::filesystem::path& work)
{
    const char* dir = std::getenv("VL_SCREENSHOT_DIR");
    if (!dir)
        return;
    testchild::ChildRun shot({"import", "-window", "root", std::string(dir) + "/" + name}, {}, work);
    EXPECT_EQ(shot.wait(), 0);
}

TEST_F(PackWindowScreens, TheMailingWindowDrawsItsFirstPageAndPagesOn)
{
    // xdotool needs a real X server: under the offscreen platform only the first state.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool onX = platform && std::string(platform) == "xcb" && std::getenv("DISPLAY");
    const std::string id = storeDrawnDraft(2);
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(std::getenv("VL_LOCALAPPDATA")) / "Vellomar" / "log" / "VLPreview.log",
                            ignored);

    const testfs::TempDir work;
    testchild::ChildRun preview({VL_PREVIEW_PROGRAM, "-cfg", NODE, id},
                                {{"QT_QPA_PLATFORM", std::string(platform ? platform : "offscreen")}}, work.path());
    const std::string loaded = "Loaded in pack view " + id + " \"Invoice March\"";
    const bool shown = vltest::eventually([&] { return previewLog().find(loaded) != std::string::npos; });
    if (shown) {
        // The page arrives and draws a moment after the line.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        screenshot("pv-packwin-first-page.png", work.path());
        if (onX) {
            testchild::ChildRun key({"xdotool", "key", "Next"}, {}, work.path());
            EXPECT_EQ(key.wait(), 0);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            screenshot("pv-packwin-next-page.png", work.path());
        }
    }
    preview.kill(SIGTERM);
    preview.wait();
    ASSERT_TRUE(shown) << previewLog();
    EXPECT_EQ(previewLog().find("Page view failed to load page data"), std::string::npos) << previewLog();
}

} // namespace
} // namespace packtest
