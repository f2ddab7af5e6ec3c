// The tray icon in a real notification area: with VL_SCREENSHOT_DIR set
// (scripts/screenshots-watch.sh runs this under Xvfb with an X11 tray host) the icon with
// its warning balloon and its menu are saved there as PNGs for a person to look at.
// Without a notification area (the offscreen runs) there is nothing to show.
#include "watch/QtTray.h"
#include "watch/WatchController.h"

#include "tests/support/gui/GuiWait.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void saveScreen(const char* name)
{
    const char* dir = std::getenv("VL_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    vltest::drainEvents();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    ASSERT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(name), "PNG")) << name;
}

class WatchScreens : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            GTEST_SKIP() << "no notification area on this display";
        auto owned = std::make_unique<QtTray>();
        tray = owned.get();
        controller = std::make_unique<WatchController>(WatchController::CHECK_PERIOD, WatchController::Check(),
                                                       std::move(owned), GuiCommand{});
    }

    QtTray* tray = nullptr;
    std::unique_ptr<WatchController> controller;
};

TEST_F(WatchScreens, IconWithItsBalloonAndMenu)
{
    const QString text = QStringLiteral("3 mailings were rejected by the server and 2 mailings are overdue. Open Lettrove "
                                        "to see which mailings they are, correct them and submit them again; until then "
                                        "they are not delivered to anyone at all.");
    ASSERT_GE(text.size(), 200);
    controller->showBalloon(text);
    // Docked: the tray host gave the icon its place.
    ASSERT_TRUE(vltest::waitUntil([&] { return tray->geometry().isValid() && !tray->geometry().isEmpty(); }));
    saveScreen("e3-tray-balloon.png");

    tray->menu().popup(tray->geometry().bottomLeft());
    ASSERT_TRUE(vltest::waitUntil([&] { return tray->menu().isVisible(); }));
    saveScreen("e3-tray-menu.png");
    const auto actions = tray->menu().actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Open Lettrove"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Exit"));
    tray->menu().hide();
}

} // namespace
