#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM and SIGINT delivered to the GUI thread as a call of the handler: the signal
// handler only writes a byte into a socket pair, which the event loop watches. One at
// a time; the previous dispositions come back when it goes.
class StopSignal : public QObject {
    Q_OBJECT
public:
    explicit StopSignal(std::function<void()> onStop);
    ~StopSignal() override;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

private:
    void drain();

    std::function<void()> onStop_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};
