/*
 * Waits for the windows to be exposed, framed and settled, in that order, then grabs the rectangle
 * around them from the screen or renders the first window by itself. A window that is not exposed
 * or a picture that cannot be saved is reported as a gtest expectation, so the calling test goes
 * on.
 */
#include "tests/support/gui/ScreenShots.h"

#include "tests/support/gui/GuiWait.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vltest {

void saveWindowsShot(std::initializer_list<QWidget*> windows, const char* name)
{
    const char* dir = std::getenv("VL_SCREENSHOT_DIR");
    if (!dir || windows.size() == 0)
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    QWidget& first = **windows.begin();
    for (QWidget* window : windows)
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    const bool decorated = !(first.windowFlags() & Qt::FramelessWindowHint);
    // The window manager frames the window a little after it is shown.
    const auto framed = [&] {
        return first.frameGeometry().contains(first.geometry()) && first.frameGeometry() != first.geometry();
    };
    // At most 20 waits of 50 ms, one second in all; a frameless window skips them.
    for (int i = 0; decorated && !framed() && i < 20; ++i)
        QTest::qWait(50);
    drainEvents();
    QTest::qWait(100);
    // Starts as a null rectangle, which united() ignores, so the first window sets the area.
    QRect area;
    for (QWidget* window : windows)
        area = area.united(window->frameGeometry());
    QScreen* screen = first.screen();
    const QPixmap shot = screen && decorated && framed()
                             ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             : first.grab();
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/") + QString::fromLatin1(name)));
}

} // namespace vltest
