// The application base: the exit code of a quit, the message pump of long loads and
// the once-only guard.
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/FinalAction.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(AppBase, AQuitEndsTheLoopWithItsCodeAndTakesTheMainWindow)
{
    qtmfc::AppBase app;
    EXPECT_EQ(app.exitCode(), 1);
    auto* window = new QMainWindow;
    QPointer<QMainWindow> alive(window);
    app.setMainWindow(window);
    window->show();
    QTimer::singleShot(0, [&] { app.quit(3); });
    EXPECT_EQ(app.exec(), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(AppBase, PumpingAnswersFalseWhenAQuitCameMeanwhile)
{
    qtmfc::AppBase app;
    int idle = 0;
    app.addIdleHandler([&] { ++idle; });

    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    for (int i = 0; i < 50 && !ran; ++i)
        ASSERT_TRUE(app.pumpMessages());
    EXPECT_TRUE(ran);
    EXPECT_GT(idle, 0);

    // A loader pumps while a reply handler ends the program with its own code: the
    // pump consumes that quit, so the program ends with 100.
    QTimer::singleShot(0, [&] { app.quit(0); });
    bool pumping = true;
    for (int i = 0; i < 50 && pumping; ++i)
        pumping = app.pumpMessages();
    EXPECT_FALSE(pumping);
    EXPECT_EQ(app.exitCode(), qtmfc::AppBase::EXIT_QUIT_WHILE_PUMPING);
}

TEST(FinalAction, RunsOnceWhicheverComesFirstAndSwallowsFailures)
{
    int runs = 0;
    {
        qtmfc::FinalAction action([&] { ++runs; });
        action.fire();
        action.fire();
    }
    EXPECT_EQ(runs, 1);
    {
        qtmfc::FinalAction action([&] { ++runs; });
    }
    EXPECT_EQ(runs, 2);
    EXPECT_NO_THROW({
        qtmfc::FinalAction action([] { throw std::runtime_error("cleanup failed"); });
        action.fire();
    });
}

} // namespace
