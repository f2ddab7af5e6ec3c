// The VLWatch program on a real X display with a notification area, against VLService
// and VLDBServer: with VL_SCREENSHOT_DIR set (scripts/screenshots-watch.sh runs this under
// Xvfb with trayer) its icon with the balloon for the user's mailings and its menu after
// a right click on the icon are saved there as PNGs for a person to look at, and "Open
// Lettrove" starts the program --gui names. Without a notification area (the offscreen
// runs) there is nothing to show.
#include "watch/tests/CheckWorld.h"

#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/svcstub/TestWait.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace watchtest;

std::string run(const std::vector<std::string>& argv)
{
    testfs::TempDir dir;
    testchild::ChildRun tool(argv, {}, dir.path());
    tool.wait(std::chrono::seconds(vltest::WAIT_LIMIT));
    return tool.out();
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// The shown windows of the VLWatch process, as xdotool finds them.
std::vector<Rect> watchWindows()
{
    std::vector<Rect> found;
    std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--classname", "VLWatch"}));
    for (std::string id; std::getline(ids, id);) {
        if (id.empty())
            continue;
        std::istringstream shown(run({"xdotool", "getwindowgeometry", "--shell", id}));
        Rect rect;
        for (std::string line; std::getline(shown, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X")
                rect.x = value;
            else if (key == "Y")
                rect.y = value;
            else if (key == "WIDTH")
                rect.width = value;
            else if (key == "HEIGHT")
                rect.height = value;
        }
        found.push_back(rect);
    }
    return found;
}

// The docked icon: a small window in the notification area at the top of the screen.
std::optional<Rect> dockedIcon()
{
    for (const Rect& r : watchWindows())
        if (r.y < 40 && r.width > 0 && r.width <= 64 && r.height <= 64)
            return r;
    return std::nullopt;
}

void saveScreen(const char* name)
{
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    ASSERT_TRUE(shot.save(QString::fromLocal8Bit(std::getenv("VL_SCREENSHOT_DIR")) + QLatin1Char('/') +
                              QString::fromLatin1(name),
                          "PNG"))
        << name;
}

TEST(WatchProgramScreens, IconBalloonAndMenuForTheUsersMailings)
{
    const char* dir = std::getenv("VL_SCREENSHOT_DIR");
    if (!dir || !*dir || !QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no notification area to show VLWatch in";
    capturetest::useTemporaryFolders();
    World world;
    world.store("ann", {{kAnn, "upload", 11}, {kAnn, "submit", 4, 0, 10 * kHour}, {kAnn, "submit", 2, 0, 50 * kHour}});
    testfs::TempDir scratch;
    const std::string opened = (scratch.path() / "opened").string();
    WatchProgram watch(world.svcPort(), {"-cfg", kAnn, "--gui", VL_FAKE_PREVIEW_PATH},
                       {{"QT_QPA_PLATFORM", "xcb"}, {"VL_FAKE_PREVIEW_OUT", opened}});

    ASSERT_TRUE(vltest::eventually([&] { return watch.count("Found 1 rejected uploads") == 1; }))
        << testchild::readFile(watch.logFile());
    std::optional<Rect> icon;
    // The icon and the balloon beside it.
    ASSERT_TRUE(vltest::eventually([&] {
        icon = dockedIcon();
        return icon && watchWindows().size() >= 2;
    })) << testchild::readFile(watch.logFile());
    saveScreen("e4-tray-balloon.png");

    const std::vector<Rect> before = watchWindows();
    const std::string x = std::to_string(icon->x + icon->width / 2);
    const std::string y = std::to_string(icon->y + icon->height / 2);
    run({"xdotool", "mousemove", "--sync", x, y, "click", "3"});
    // A window that was not there before: the menu (the balloon may close meanwhile).
    Rect menu;
    ASSERT_TRUE(vltest::eventually([&] {
        for (const Rect& r : watchWindows())
            if (std::find(before.begin(), before.end(), r) == before.end() && r.height > 0) {
                menu = r;
                return true;
            }
        return false;
    }));
    saveScreen("e4-tray-menu.png");

    // "Open Lettrove", the upper of the menu's two entries.
    run({"xdotool", "mousemove", "--sync", std::to_string(menu.x + menu.width / 2),
         std::to_string(menu.y + menu.height / 4), "click", "1"});
    ASSERT_TRUE(vltest::eventually([&] { return !testchild::readFile(opened).empty(); }));
    EXPECT_EQ(testchild::readFile(opened), "[\"-cfg\",\"" + kAnn + "\"]\n");
    EXPECT_EQ(watch.stop(), 0);
}

} // namespace
