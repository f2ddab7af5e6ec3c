/*
 * Runs the database server from the claim on its system folder to the shutdown of the engine.
 * claimInstance must come before anything that reads the settings; svcMain then recovers restores,
 * starts the listener and blocks until it has stopped. stopSvc may arrive from another thread at
 * any point, so listener_ and stopRequested_ are shared under mutex_.
 */
#include "VLDBServer/DBSvc.h"

#include "VLDBServer/DBInstances.h"
#include "VLDBServer/DBListener.h"
#include "VLDBServer/FolderStash.h"
#include "VLDBServer/Settings.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <boost/system/system_error.hpp>

#include <unistd.h>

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

void DBSvc::claimInstance()
{
    // The default database folder, not DBRoot: the settings file that names DBRoot lies
    // there, and it must not be read (nor anything logged) before the lock is held.
    const boost::filesystem::path dbFolder = Platform::inst().vellomarSystemConfigDir() / "db";
    const std::filesystem::path lockFile = dbFolder.string() + "/VLDBServer.lock";
    instanceLock_ = platform::InstanceLock::tryAcquire(lockFile);
    if (!instanceLock_) {
        // The note is what the running server wrote about itself; when it is empty, the message
        // leaves out the parentheses.
        const std::string holder = platform::InstanceLock::readNote(lockFile);
        throw std::runtime_error("VLDBServer is already running" + (holder.empty() ? "" : " (" + holder + ")") +
                                 " on the databases in " + dbFolder.string() + "; this one ends.");
    }
    instanceLock_->writeNote("process " + std::to_string(::getpid()));
}

// Only reaches the settings, without recovery or listener. A failure there leaves as an exception,
// so a return is always true.
bool DBSvc::init4Upkeep()
{
    Settings::inst();
    return true;
}

void DBSvc::svcMain()
{
    try {
        const Settings& settings = Settings::inst();
        // Must precede the listener: a command could otherwise open a database whose files are
        // still being put back.
        recoverInterruptedRestores();
        std::shared_ptr<Ipc::DB::Listener> listener;
        try {
            listener = Ipc::DB::Listener::start(settings.ServerPort, settings.ForceIP4, settings.ConnectionMaxIdleTime);
        } catch (const boost::system::system_error& e) {
            throw std::runtime_error("Cannot listen for database commands on port " +
                                     std::to_string(settings.ServerPort) + ": " + e.code().message());
        }
        // Replaces the note from claimInstance, so that a second server's refusal can also name
        // the port. The lock is empty if claimInstance was not called.
        if (instanceLock_)
            instanceLock_->writeNote("process " + std::to_string(::getpid()) + ", port " +
                                     std::to_string(listener->port()));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listener_ = listener;
            // A stop that came before listener_ was set found nothing to stop and left only the
            // flag; it is passed on here.
            if (stopRequested_)
                listener->stopRequest();
        }
        // Waits without holding mutex_, since stopSvc needs it to reach the listener.
        listener->waitStopped();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listener_.reset();
        }
        // The last reference held here goes before the engine instances end.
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

// Only asks for the stop and returns; the service has ended when svcMain returns.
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
