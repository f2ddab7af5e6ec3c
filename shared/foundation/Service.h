#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>

// The service frame: one program is both a service of the system's service manager and
// its own maintenance tool. Program arguments (compared case-insensitively but "-test"):
//   I [user] [pass]  install (the password is ignored: the manager runs the unit as the
//                    account itself); no user: the dedicated unprivileged system account
//   U                uninstall
//   START [seconds]  start, after waiting the seconds
//   STOP             stop, waiting for the service to end
//   -test            run in the console until SIGINT/SIGTERM/SIGHUP/SIGQUIT
//   (none)           run under the service manager (systemd, Type=notify)
// Service::main returns the process exit code: 0, or 1 with the error on standard error
// (also when the service body ends by an exception: it is logged, never an abort). While
// the body runs in the console, error lines of the log are also shown on standard error.
class Service {
public:
    // The program's service. Service::main takes it over and deletes it before returning.
    struct I {
        virtual ~I() = default;
        // Prepares the object for install, uninstall, start and stop; false refuses them.
        virtual bool init4Upkeep() { return true; }
        // Runs first when the service is to run (console or manager), before the frame
        // writes any line: throws when this process must not run it, for instance
        // because another instance runs; the text is then the only line logged.
        virtual void claimInstance() {}
        // Prepares the service before it runs; false ends the run.
        virtual bool initSvc() { return init4Upkeep(); }
        // The service body: blocks until stopSvc is called, then returns.
        virtual void svcMain() = 0;
        // Asks svcMain to return. Called on another thread, possibly more than once.
        virtual void stopSvc() = 0;
        // The service name; the same text on every call.
        virtual const std::string& svcName() const = 0;
        virtual const std::string& svcDescription() const;
        // The open-file limit the installed service starts with; 0 keeps the system's.
        virtual std::uint64_t openFilesLimit() const { return 0; }
        // What the install step sets up beside the service once the manager has installed it,
        // and takes away before the manager uninstalls it. Throw std::runtime_error with the
        // reason; a failed set-up uninstalls the service again.
        virtual void installBeside() {}
        virtual void uninstallBeside() {}
        // The program that a delayed restart starts.
        virtual const boost::filesystem::path& fullPathToSvcExe() const;
    };

    // The word for "service" in the frame's messages.
    static const char* const TERM4SVC;
    // The account a service runs under when the installer names none.
    static const char* const DEFAULT_ACCOUNT;

    static Service& inst();

    int main(int argc, const char* argv[], std::unique_ptr<I> impl);
    void signalStop();

    I& serviceI() { return *impl_; }
    const I& serviceI() const { return *impl_; }
    const std::string& svcName() const { return impl_->svcName(); }
    const std::string& svcDescription() const { return impl_->svcDescription(); }
    const std::string& lastError() const { return lastError_; }

    // How long a stop is waited for, from the stop time the service manager allows.
    static uint32_t stopWaitAllowedMs(uint32_t waitHintMs);

    virtual ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

private:
    Service();

    bool checkProgramArgs(int argc, const char* argv[]);
    void setUsage();
    void callInstall();
    void callUninstall();
    void callStartOSSvc(uint64_t secsToWait);
    void callStopOSSvc();
    bool install();
    bool uninstall();
    bool startOSSvc();
    bool stopOSSvc();
    void runAsService();
    void runInConsole();
    void queueOSSvcStartAfter(uint32_t seconds);
    // The implementation's claimInstance; false (with the last error) refuses the run.
    bool claimInstance();
    // Runs svcMain; an exception out of it becomes the last error.
    void runBody();

    static const char* const TEST_MODE_ARG;

    bool testMode_ = false;
    std::unique_ptr<I> impl_;
    std::string installAccount_;
    std::string installPassword_;
    std::string lastError_;
    std::string outputText_;
    // Set when initSvc refused to run under the service manager: the process then
    // ends with a failure status so that the manager marks the unit failed.
    bool initFailedUnderManager_ = false;
    // Set when the arguments were not understood: the error and the usage text go to the
    // terminal only, so that asking for help leaves no log file and no folder behind.
    bool usageOnly_ = false;
};
