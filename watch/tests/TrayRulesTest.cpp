// The tray icon, its tip and balloon as the checks' findings change, the timer and the
// end of the program.
#include "watch/QtTray.h"
#include "watch/tests/RecordingTray.h"
#include "watch/TrayTip.h"
#include "watch/WatchController.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/TestWait.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Puts a controller on top of a tray that records its calls as strings, so a test can compare the
// exact calls and their order. The controller owns the tray; the fixture keeps only a plain
// pointer to look into it.
class WatchTray : public ::testing::Test {
public:
    // The defaults give TEST_F the constructor without arguments that it needs, with an empty
    // check. WatchTimer passes its own check and a short period instead.
    explicit WatchTray(WatchController::Check check = {}, std::chrono::milliseconds period = WatchController::CHECK_PERIOD)
    {
        auto owned = std::make_unique<RecordingTray>();
        // Taken before the move below, after which owned is null.
        tray = owned.get();
        controller = std::make_unique<WatchController>(period, std::move(check), std::move(owned), GuiCommand{});
    }

    // Not owned: it is valid only as long as controller lives.
    RecordingTray* tray = nullptr;
    std::unique_ptr<WatchController> controller;
};

TEST(WatchTrayTip, KeepsUpTo127CharactersElseCutsTo124AndDots)
{
    struct Case {
        qsizetype length;
        QString tip;
    };
    // The cut tip is 124 + 3 = 127 characters, so it is never longer than the longest text kept
    // whole. Lengths 127 and 128 stand on either side of that limit.
    const std::vector<Case> cases = {
        {0, QString()},
        {127, QString(127, QLatin1Char('a'))},
        {128, QString(124, QLatin1Char('a')) + QStringLiteral("...")},
        {2000, QString(124, QLatin1Char('a')) + QStringLiteral("...")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trayTip(QString(c.length, QLatin1Char('a'))), c.tip) << c.length;
}

TEST(WatchTrayClicks, OnlyASingleClickOpensTheDesktopProgram)
{
    EXPECT_TRUE(QtTray::opensGui(QSystemTrayIcon::Trigger));
    for (const auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick,
                              QSystemTrayIcon::Unknown})
        EXPECT_FALSE(QtTray::opensGui(reason)) << reason;
}

// The X11 tray signals a click on the icon while a balloon shows as a balloon click and
// then as the icon's activation, in one event.
TEST(WatchTrayClicks, AClickOnTheIconWhileABalloonShowsCountsOnlyAsTheIconsClick)
{
    using Reason = QSystemTrayIcon::ActivationReason;
    // An empty activation means that the icon sends no activation signal at all, as when the
    // balloon itself is clicked.
    struct Case {
        const char* what;
        bool balloonClick;
        std::optional<Reason> activation;
        int opened;
    };
    // Where both signals come, the activation decides: a right click gives 0 although a balloon
    // click came first, and a left click gives 1, not 2. Without an activation the balloon click
    // counts by itself.
    const std::vector<Case> cases = {
        {"the balloon itself", true, std::nullopt, 1},
        {"right click on the icon", true, QSystemTrayIcon::Context, 0},
        {"left click on the icon", true, QSystemTrayIcon::Trigger, 1},
        {"left click without a balloon", false, QSystemTrayIcon::Trigger, 1},
        {"right click without a balloon", false, QSystemTrayIcon::Context, 0},
    };
    for (const Case& c : cases) {
        // A new tray for each row, so that no click of one row can affect the next.
        QtTray tray;
        int opened = 0;
        tray.setHandlers({[&] { ++opened; }, {}});
        if (c.balloonClick)
            emit tray.icon().messageClicked();
        if (c.activation)
            emit tray.icon().activated(*c.activation);
        // The signals above are emitted with no event handled between them, like the two signals
        // of one real click. Pending events must run before the count is read, so that a deferred
        // opening, or a second one too many, is seen.
        vltest::drainEvents();
        EXPECT_EQ(opened, c.opened) << c.what;
    }
}

TEST_F(WatchTray, ShowsEachNewFindingOnceAndTheIconOnlyWhileSomethingIsFound)
{
    const QString rejected = QStringLiteral("2 mailings rejected");
    const QString overdue = QStringLiteral("1 mailing overdue");
    // The first text brings the icon and a balloon, the repeat nothing, and a changed text only a
    // new tip and balloon on the icon already there.
    controller->showBalloon(rejected);
    controller->showBalloon(rejected);
    controller->showBalloon(overdue);
    // Removing the icon also forgets the text, so the same finding afterwards brings icon and
    // balloon again. The second removal finds no icon and makes no call.
    controller->removeTrayIcon();
    controller->removeTrayIcon();
    controller->showBalloon(overdue);
    EXPECT_EQ(tray->calls, (Calls{"icon 2 mailings rejected", "balloon Lettrove VL Watch: 2 mailings rejected",
                                  "tip 1 mailing overdue", "balloon Lettrove VL Watch: 1 mailing overdue", "remove",
                                  "icon 1 mailing overdue", "balloon Lettrove VL Watch: 1 mailing overdue"}));
    EXPECT_EQ(controller->lastText(), overdue);
}

TEST_F(WatchTray, ALongFindingCutsOnlyTheTip)
{
    // One character over the limit of the tip: the icon gets 124 characters and dots, the balloon
    // all 128.
    const QString text(128, QLatin1Char('m'));
    controller->showBalloon(text);
    EXPECT_EQ(tray->calls, (Calls{"icon " + std::string(124, 'm') + "...",
                                  "balloon Lettrove VL Watch: " + std::string(128, 'm')}));
}

TEST_F(WatchTray, WithoutANotificationAreaEachNewTextIsLoggedOnceAndTheNextLooksAgain)
{
    // Without a tray, lastText stays empty because nothing was shown. The text last logged has to
    // be remembered apart from it, or the repeated finding would be logged twice.
    tray->hasTray = false;
    vltest::LogTail log;
    controller->showBalloon(QStringLiteral("3 rejected"));
    controller->showBalloon(QStringLiteral("3 rejected"));
    controller->showBalloon(QStringLiteral("4 rejected"));
    EXPECT_TRUE(tray->calls.empty());
    EXPECT_TRUE(controller->lastText().isEmpty());
    const std::string text = log.text();
    EXPECT_NE(text.find("No system tray: 3 rejected"), std::string::npos) << text;
    // The first and the last place found are the same, so the line occurs exactly once.
    EXPECT_EQ(text.find("No system tray: 3 rejected"), text.rfind("No system tray: 3 rejected")) << text;
    EXPECT_NE(text.find("No system tray: 4 rejected"), std::string::npos) << text;

    // "4 rejected" has already been logged, yet it is shown now: having been logged does not make
    // a text count as shown.
    tray->hasTray = true;
    controller->showBalloon(QStringLiteral("4 rejected"));
    EXPECT_EQ(tray->calls, (Calls{"icon 4 rejected", "balloon Lettrove VL Watch: 4 rejected"}));
}

class WatchTimer : public WatchTray {
public:
    // The base is constructed before checks gets its 0, so the check must not run during
    // construction. It cannot run that early here, as the timer begins only when a test calls
    // start().
    WatchTimer() : WatchTray([this](WatchController&) { ++checks; }, std::chrono::milliseconds(5)) {}
    int checks = 0;
};

TEST_F(WatchTimer, ChecksOnceTheLoopRunsAndThenOnEveryRound)
{
    controller->start();
    // start() returns without having run a check; the first one needs the event loop, which
    // waitUntil turns below.
    EXPECT_EQ(checks, 0);
    // Three checks prove that the timer repeats. The test asks for at least three, since at 5 ms
    // further rounds may pass before the condition is looked at.
    ASSERT_TRUE(vltest::waitUntil([&] { return checks >= 3; }));
    EXPECT_TRUE(controller->checking());
    // finish() also ends the rounds, as checking() shows right after.
    EXPECT_EQ(controller->finish(0), 0);
    EXPECT_FALSE(controller->checking());
}

TEST_F(WatchTray, ExitRemovesTheIconLeavesTheLoopAndLogsTheCode)
{
    controller->showBalloon(QStringLiteral("overdue"));
    // The exit is left to a timer because leaving a loop that is not yet running has no effect;
    // exec() would then start and not return.
    QTimer::singleShot(0, [&] { tray->handlers.exit(); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(tray->calls.back(), "remove");
    EXPECT_TRUE(controller->lastText().isEmpty());

    struct Case {
        int checkCode;
        int loopCode;
        int exitCode;
    };
    // A loop code other than 0 wins over the check's code: 4 and 1 give 1. With loop code 0 the
    // check's code is used: 3 and 0 give 3.
    for (const Case& c : {Case{0, 0, 0}, Case{3, 0, 3}, Case{4, 1, 1}}) {
        controller->setExitCode(c.checkCode);
        vltest::LogTail log;
        EXPECT_EQ(controller->finish(c.loopCode), c.exitCode);
        EXPECT_TRUE(log.contains("Stopped. Exit code " + std::to_string(c.exitCode))) << log.text();
    }
}

} // namespace
