// The service frame's maintenance commands: install, uninstall, start and stop through
// the service manager.
#include "shared/foundation/Service.h"

#include "platform/service/ServiceManager.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <chrono>
#include <optional>
#include <thread>

namespace {

// The stop time the frame asks the manager for: the wait hint a stopping service reports.
constexpr uint32_t STOP_WAIT_HINT_MS = 180000;
// This is both the pause between two status queries in stopOSSvc and the delay before the first
// query after a stop request.
constexpr auto STOP_POLL_INTERVAL = std::chrono::milliseconds(333);
// The two bounds are inclusive. A hint outside them is replaced by the default and is not moved to
// the nearer bound.
constexpr uint32_t MIN_STOP_WAIT_MS = 6667;
constexpr uint32_t MAX_STOP_WAIT_MS = 66665;
constexpr uint32_t DEFAULT_STOP_WAIT_MS = 66666;

// With code 13 the result reads "<text> OS error code:13". Callers pass the text without a
// trailing blank, because the separator is added here.
std::string osError(const char* text, int code) { return std::string(text) + " OS error code:" + std::to_string(code); }

void logLine(const std::string& text)
{
    Log::Lock lock(LogPriority::Error);
    lock.logStreamLine() << text << std::endl;
}

void logDetail(const platform::ServiceManagerError& e) { logLine(e.what()); }

// Opens the manager; on failure sets the error text and returns nothing.
std::optional<platform::ServiceManager> openManager(std::string& lastError)
{
    // The constructor reports failure by throwing. Turning that into an empty optional lets
    // callers test the result and leave with the error text already set.
    try {
        return platform::ServiceManager();
    } catch (const platform::ServiceManagerError& e) {
        logDetail(e);
        lastError = osError("Failed to open Service Manager!", e.code());
        return std::nullopt;
    }
}

// Opens the manager and then the named service; on failure sets the error text
// (openFailText when the service cannot be opened) and returns nothing.
std::optional<platform::ServiceManager> openService(const std::string& name, const char* openFailText,
                                                    std::string& lastError)
{
    std::optional<platform::ServiceManager> manager = openManager(lastError);
    if (!manager)
        return std::nullopt;
    try {
        // The manager object itself is returned with the service opened on it, so the caller goes
        // on working with the same object.
        manager->open(name);
    } catch (const platform::ServiceManagerError& e) {
        // Only the error text is set here. The exception's own wording is not logged, unlike in
        // openManager and managerCall.
        lastError = osError(openFailText, e.code());
        return std::nullopt;
    }
    return manager;
}

// Runs one call on the manager: a failure is logged and becomes the error text.
template <class Call>
bool managerCall(std::string& lastError, const char* failText, Call&& call)
{
    // Only ServiceManagerError is handled, so any other exception passes through to the caller. On
    // success lastError keeps its former content, which matters to callers that have already
    // stored a text in it.
    try {
        call();
        return true;
    } catch (const platform::ServiceManagerError& e) {
        logDetail(e);
        lastError = osError(failText, e.code());
        return false;
    }
}

constexpr const char* QUERY_FAILED = "Failed to query the service status - check permissions!";

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

uint32_t Service::stopWaitAllowedMs(uint32_t waitHintMs)
{
    // A hint of 30000 is used as it is, while 0, 5000 and 180000 all give 66666. Zero therefore
    // needs no special case when the manager reports no hint.
    return waitHintMs >= MIN_STOP_WAIT_MS && waitHintMs <= MAX_STOP_WAIT_MS ? waitHintMs : DEFAULT_STOP_WAIT_MS;
}

void Service::callInstall()
{
    if (!impl_->init4Upkeep()) {
        lastError_ = "Installation error: Initialization failed";
        return;
    }
    if (install())
        outputText_ = std::string("Installed ") + TERM4SVC + " " + quoted(svcName()) + " to run as user " +
                      quoted(installAccount_);
}

bool Service::install()
{
    std::optional<platform::ServiceManager> manager = openManager(lastError_);
    if (!manager)
        return false;
    // An existing installation is refused before anything is changed, so its unit and its account
    // stay as they are.
    if (manager->isInstalled(svcName())) {
        lastError_ = "The service is already installed!";
        return false;
    }
    try {
        platform::systemd::UnitSpec spec;
        spec.serviceName = svcName();
        spec.description = svcDescription();
        spec.program = Platform::inst().exeFullPath().string();
        spec.stopTimeoutMs = STOP_WAIT_HINT_MS;
        spec.openFilesLimit = impl_->openFilesLimit();
        // Only the default account goes through ensureSystemUser. An account named by the
        // installer must already exist, and its form is checked before it is looked up. Both
        // refusals are thrown as ServiceManagerError so that they end in the same handler as a
        // failing install call, with EINVAL or ENOENT as the code.
        if (installAccount_.empty()) {
            spec.user = DEFAULT_ACCOUNT;
            manager->ensureSystemUser(spec.user);
        } else {
            if (!platform::systemd::validAccountName(installAccount_))
                throw platform::ServiceManagerError("Invalid account name " + quoted(installAccount_), EINVAL);
            if (!platform::ServiceManager::userExists(installAccount_))
                throw platform::ServiceManagerError("No account " + quoted(installAccount_), ENOENT);
            spec.user = installAccount_;
        }
        manager->install(spec);
    } catch (const platform::ServiceManagerError& e) {
        logDetail(e);
        lastError_ = osError("Failed to create the service!", e.code());
        return false;
    }
    // This runs only once the unit exists. Any std::exception counts as a failed set-up, and
    // leaving this block without returning leads to the rollback below.
    try {
        impl_->installBeside();
        return true;
    } catch (const std::exception& e) {
        lastError_ = std::string("Failed to set up what the service needs: ") + e.what();
        logLine(lastError_);
    }
    // If the rollback fails as well, its text replaces the set-up error in lastError_. The set-up
    // reason then remains only in the log, which is why it was written there first. The result is
    // false either way, and uninstallBeside is not called.
    managerCall(lastError_, "Failed to delete the service after a failed install!",
                [&] { manager->uninstall(svcName()); });
    return false;
}

void Service::callUninstall()
{
    if (!impl_->init4Upkeep()) {
        lastError_ = "Uninstallation error: Initialization failed";
        return;
    }
    if (uninstall())
        outputText_ = std::string("Uninstalled ") + TERM4SVC + " " + quoted(svcName());
}

bool Service::uninstall()
{
    // Opening the service first means that nothing beside it is removed when the service cannot be
    // opened.
    std::optional<platform::ServiceManager> manager =
        openService(svcName(), "Failed to open the service!", lastError_);
    if (!manager)
        return false;
    // The service goes even when what was set up beside it stays; the error says what stayed.
    std::string besideError;
    try {
        impl_->uninstallBeside();
    } catch (const std::exception& e) {
        besideError = std::string("Failed to remove what the service needed: ") + e.what();
        logLine(besideError);
    }
    // When the deletion fails, lastError_ describes that failure, and an earlier besideError is
    // found only in the log.
    if (!managerCall(lastError_, "Failed to delete the service!", [&] { manager->uninstall(svcName()); }))
        return false;
    // An empty besideError also clears lastError_. Otherwise the result is false although the
    // service is already gone, so callUninstall prints no success text.
    lastError_ = besideError;
    return besideError.empty();
}

void Service::callStartOSSvc(uint64_t secsToWait)
{
    if (!impl_->init4Upkeep()) {
        lastError_ = std::string("Start ") + TERM4SVC + " error: Initialization failed";
        return;
    }
    if (secsToWait != 0) {
        {
            // The inner scope ends the lock before the sleep, so it is not held for the whole
            // wait.
            Log::Lock lock(LogPriority::Info);
            lock.logStreamLine() << "Waiting " << secsToWait << "secs before starting the " << TERM4SVC << std::endl;
        }
        // The wait comes before the manager is opened, so startOSSvc judges the state the service
        // has after the delay. A service still stopping when the command was given may have
        // stopped by then.
        std::this_thread::sleep_for(std::chrono::seconds(secsToWait));
    }
    if (startOSSvc())
        outputText_ = std::string("Started ") + TERM4SVC + " " + quoted(svcName());
}

bool Service::startOSSvc()
{
    std::optional<platform::ServiceManager> manager = openService(
        svcName(), "Failed to start the service - check if it is installed properly!", lastError_);
    if (!manager)
        return false;
    platform::ServiceManager::Status status;
    // The lambda fills status by reference, and the value is read only after managerCall has
    // returned true.
    if (!managerCall(lastError_, QUERY_FAILED, [&] { status = manager->query(svcName()); }))
        return false;
    using platform::systemd::UnitState;
    // Only a stopped service is started. Each other state ends in false with a text of its own,
    // and Other falls through to the general text below.
    switch (status.state) {
    case UnitState::Stopped:
        // Success means that the manager accepted the start call. Unlike stopOSSvc, nothing here
        // polls until the service has reached its new state.
        return managerCall(lastError_, "Failed to start the service - check permissions!",
                           [&] { manager->start(svcName()); });
    case UnitState::StartPending: lastError_ = "Can not start the service - it is already starting"; return false;
    case UnitState::StopPending: lastError_ = "Can not start the service - it is currently stopping"; return false;
    case UnitState::Running: lastError_ = "Can not start the service - it is already running"; return false;
    case UnitState::Other: break;
    }
    lastError_ = "Can not start the service - it is not stopped";
    return false;
}

void Service::callStopOSSvc()
{
    if (!impl_->init4Upkeep()) {
        lastError_ = std::string("Stop ") + TERM4SVC + " error: Initialization failed";
        return;
    }
    if (stopOSSvc())
        outputText_ = std::string("Stopped ") + TERM4SVC + " " + quoted(svcName());
}

bool Service::stopOSSvc()
{
    std::optional<platform::ServiceManager> manager = openService(
        svcName(), "Failed to stop the service - check it is installed properly!", lastError_);
    if (!manager)
        return false;
    platform::ServiceManager::Status status;
    // Each call refreshes the status variable that the loop below reads. A false result has
    // already set lastError_, so callers just return.
    auto query = [&] { return managerCall(lastError_, QUERY_FAILED, [&] { status = manager->query(svcName()); }); };
    if (!query())
        return false;

    using Clock = std::chrono::steady_clock;
    using platform::systemd::UnitState;
    // A steady clock keeps the wait independent of changes to the system time.
    const Clock::time_point started = Clock::now();
    for (;;) {
        // A service that is already stopped counts as success without any stop request being sent.
        if (status.state == UnitState::Stopped)
            return true;
        // The request is repeated in every round in which the service is neither stopped nor
        // stopping. Once it reports StopPending, the loop only waits.
        if (status.state != UnitState::StopPending &&
            !managerCall(lastError_, "Failed to stop the service - check permissions!",
                         [&] { manager->stop(svcName()); }))
            return false;
        std::this_thread::sleep_for(STOP_POLL_INTERVAL);
        if (!query())
            return false;
        // The hint is read afresh from each status, but the elapsed time runs from the start of
        // the loop, so a new hint never restarts the wait. With 30000 allowed, the loop gives up
        // after at most 91 pauses of 333 ms.
        const auto allowed = std::chrono::milliseconds(stopWaitAllowedMs(status.stopWaitHintMs));
        if (Clock::now() - started > allowed) {
            lastError_ = "Waiting for the service to stop takes too long. Try stopping it manually.";
            return false;
        }
    }
}

void Service::queueOSSvcStartAfter(uint32_t seconds)
{
    {
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "Queueing service start after " << seconds << " seconds" << std::endl;
    }
    // Both strings are named locals because argv holds only pointers into them, and they must live
    // until exec has been called.
    const std::string program = impl_->fullPathToSvcExe().string();
    const std::string secs = std::to_string(seconds);
    // For 10 seconds the arguments are the program path, "start" and "10", closed by the null
    // pointer that marks the end. The started program does the waiting, in callStartOSSvc, and not
    // this process.
    const char* argv[] = {program.c_str(), "start", secs.c_str(), nullptr};
    Platform::inst().exec(argv, 0);
}
