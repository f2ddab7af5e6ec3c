#include "VLDBServer/DBSvc.h"

#include "VLDBServer/DBInstances.h"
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
        Settings::inst();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stopped_.wait(lock, [this] { return stopRequested_; });
        }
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
    stopped_.notify_all();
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
