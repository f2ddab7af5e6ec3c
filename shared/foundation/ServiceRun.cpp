// The service frame's two ways of running the service body: under the service manager
// (systemd's notify protocol, SIGTERM to stop) and in the console (until a signal).
#include "shared/foundation/Service.h"

#include "platform/service/SdNotify.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/LogEcho.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <functional>
#include <thread>

namespace {

enum class Report { StartPending, Running, RunningAcceptingStop, StopPending, Stopped };

// One status report to the manager. A failed report is logged and the frame goes on.
void report(platform::NotifySocket& notify, Report state)
{
    std::string message;
    switch (state) {
    case Report::StartPending: message = "STATUS=start pending"; break;
    case Report::Running: message = "STATUS=running"; break;
    case Report::RunningAcceptingStop: message = "READY=1\nSTATUS=running"; break;
    case Report::StopPending: message = "STOPPING=1\nSTATUS=stop pending"; break;
    case Report::Stopped: message = "STATUS=stopped"; break;
    }
    if (const int error = notify.send(message)) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to set service status. Ignored error: " << error << std::endl;
    }
}

// Re-arms itself after each signal, so a second signal is handled like the first.
void waitForSignals(boost::asio::signal_set& signals, std::function<void(int)> onSignal)
{
    signals.async_wait([&signals, onSignal](const boost::system::error_code& ec, int signal) {
        if (ec)
            return;
        onSignal(signal);
        waitForSignals(signals, onSignal);
    });
}

} // namespace

void Service::runAsService()
{
    platform::NotifySocket notify;
    if (!notify.connected()) {
        lastError_ = "Service dispatching failed! OS error code:" + std::to_string(notify.errorCode());
        setUsage();
        return;
    }

    // The main thread plays the manager's control handler; the body runs on its own
    // thread. A stop that arrives before the service accepts stops is kept and carried
    // out as soon as it does, so the manager never has to kill a starting service.
    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGTERM, SIGHUP);
    bool accepting = false;
    bool stopRequested = false;
    auto stop = [this, &notify] {
        report(notify, Report::StopPending);
        {
            Log::Lock lock(LogPriority::Info);
            lock.logStreamLine() << svcName() << " stopping..." << std::endl;
        }
        impl_->stopSvc();
    };
    waitForSignals(signals, [&](int signal) {
        if (signal != SIGTERM)
            return; // SIGHUP: a closed terminal is no reason for a service to end
        stopRequested = true;
        if (accepting)
            stop();
    });

    std::thread body([&] {
        report(notify, Report::StartPending);
        report(notify, Report::Running);
        if (!impl_->initSvc()) {
            initFailedUnderManager_ = true;
        } else {
            boost::asio::post(io, [&] {
                accepting = true;
                report(notify, Report::RunningAcceptingStop);
                {
                    Log::Lock lock(LogPriority::Info);
                    lock.logStreamLine() << svcName() << " is now running" << std::endl;
                }
                if (stopRequested)
                    stop();
            });
            runBody();
        }
        report(notify, Report::Stopped);
        boost::asio::post(io, [&io] { io.stop(); });
    });
    io.run();
    body.join();
}

void Service::runInConsole()
{
    boost::asio::io_context io;
    boost::asio::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);
    signals.add(SIGQUIT);
    waitForSignals(signals, [this](int) {
        {
            Log::Lock lock(LogPriority::Info);
            lock.logStreamLine() << "Exit signal received. Stopping gracefully..." << std::endl;
        }
        signalStop();
    });
    std::thread handler([&io] { io.run(); });

    // What goes wrong while the service starts and runs is seen on the terminal too,
    // not only in the log.
    LogEchoErrors echo;
    if (impl_->initSvc())
        runBody();
    else
        lastError_ = "Initialization failed! Contact customer service for help";

    io.stop();
    handler.join();
}
