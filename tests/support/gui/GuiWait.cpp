/*
 * Lets GUI tests wait without blocking the event loop that the widgets need. One wait handles
 * events in place on the calling thread. The other leaves a repeating timer behind and returns at
 * once, so its check runs from whatever loop is active later. Both stop at the same time limit.
 */
#include "tests/support/gui/GuiWait.h"

#include "tests/support/svcstub/TestWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace vltest {

bool waitUntil(const std::function<bool()>& ready)
{
    QElapsedTimer clock;
    clock.start();
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(WAIT_LIMIT).count();
    while (!ready()) {
        // The predicate is tried before the clock is read, so a condition that already holds
        // succeeds without handling any event.
        if (clock.elapsed() >= limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

std::shared_ptr<bool> whenModal(std::function<void(QWidget&)> act)
{
    return whenModal([](const QWidget&) { return true; }, std::move(act));
}

std::shared_ptr<bool> whenModal(std::function<bool(const QWidget&)> accept, std::function<void(QWidget&)> act)
{
    auto ran = std::make_shared<bool>(false);
    auto* timer = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(WAIT_LIMIT).count();
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, clock, limit, ran, accept = std::move(accept), act = std::move(act)] {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (modal && modal->isVisible() && accept(*modal)) {
                             // Stopped before act runs: act may enter another event loop, where a
                             // live timer would fire again and run act a second time.
                             timer->stop();
                             timer->deleteLater();
                             *ran = true;
                             act(*modal);
                         } else if (clock->elapsed() >= limit) {
                             timer->stop();
                             timer->deleteLater();
                         }
                     });
    timer->start(5);
    return ran;
}

void drainEvents()
{
    // There is no pause between the passes, so a timer that is not yet due stays pending.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace vltest
