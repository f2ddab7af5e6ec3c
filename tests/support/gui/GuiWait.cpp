#include "tests/support/gui/GuiWait.h"

#include "tests/support/svcstub/TestWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace vltest {

bool waitUntil(const std::function<bool()>& ready)
{
    QElapsedTimer clock;
    clock.start();
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(WAIT_LIMIT).count();
    while (!ready()) {
        if (clock.elapsed() >= limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace vltest
