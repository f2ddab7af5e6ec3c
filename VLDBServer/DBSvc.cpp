#include "VLDBServer/DBSvc.h"

#include "VLDBServer/DBInstances.h"
#include "VLDBServer/DBListener.h"
#include "VLDBServer/FolderStash.h"
#include "VLDBServer/Settings.h"
#include "shared/foundation/Log.h"

namespace DBServer {

namespace {
void trace(const char* text)
{
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << text;
    }
}
} // namespace

DBSvc::~DBSvc()
{
    trace("Svc object destroyed");
}

bool DBSvc::init4Upkeep()
{
    Settings::inst();
    return true;
}

void DBSvc::svcMain()
{
    try {
        const Settings& settings = Settings::inst();
        recoverInterruptedRestores();
        std::shared_ptr<Ipc::DB::Listener> listener =
            Ipc::DB::Listener::start(settings.ServerPort, settings.ForceIP4, settings.ConnectionMaxIdleTime);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listener_ = listener;
            if (stopRequested_)
                listener->stopRequest();
        }
        listener->waitStopped();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listener_.reset();
        }
        listener.reset();
        DBInstances::shutdown();
        trace("Svc stopped");
    } catch (const std::exception& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Service main failed. " << e.what();
        throw;
    } catch (...) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Service main failed with unknown error";
        throw;
    }
}

void DBSvc::stopSvc()
{
    trace("Svc stopping...");
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    if (listener_)
        listener_->stopRequest();
}

const std::string& DBSvc::svcName() const
{
    static const std::string name = "VellomarDB";
    return name;
}

const std::string& DBSvc::svcDescription() const
{
    static const std::string description = "Vellomar database server";
    return description;
}

} // namespace DBServer
