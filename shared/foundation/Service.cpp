// The service frame: argument parsing, usage text and the frame's entry point.
#include "shared/foundation/Service.h"

#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <cctype>
#include <charconv>
#include <iostream>

const char* const Service::TERM4SVC = "service";
const char* const Service::DEFAULT_ACCOUNT = "vellomar";
const char* const Service::TEST_MODE_ARG = "-test";

namespace {

// Character by character after upper-casing both sides in the default locale.
bool equalsNoCase(const std::string& arg, const char* keyword)
{
    const std::string key(keyword);
    if (arg.size() != key.size())
        return false;
    for (size_t i = 0; i < arg.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(arg[i])) != std::toupper(static_cast<unsigned char>(key[i])))
            return false;
    }
    return true;
}

// An unsigned decimal number at the start of the text; 0 when there is none.
uint64_t leadingNumber(const std::string& text)
{
    uint64_t value = 0;
    // from_chars accepts no blank or sign in front and stops at the first other character: "15s"
    // gives 15, while "-5" and a number too large for 64 bits give 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return ec == std::errc() ? value : 0;
}

// Takes the text to show separately from the argument's position, so a caller can pass a mask in
// place of the real value.
void traceArg(int index, const std::string& shown)
{
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "ProgramArg " << index << " : \"" << shown << "\"" << std::endl;
    }
}

} // namespace

const std::string& Service::I::svcDescription() const
{
    // Static because the caller gets a reference that must outlive the call.
    static const std::string none;
    return none;
}

const boost::filesystem::path& Service::I::fullPathToSvcExe() const { return Platform::inst().exeFullPath(); }

Service::Service() = default;
Service::~Service() = default;

Service& Service::inst()
{
    static Service service;
    return service;
}

void Service::signalStop()
{
    // Without effect before main has taken the implementation and after main has released it.
    if (impl_)
        impl_->stopSvc();
}

// Turns a refusal, which the implementation reports by throwing, into lastError_ and false, so
// that main skips the run and goes on to its error output.
bool Service::claimInstance()
{
    try {
        impl_->claimInstance();
        return true;
    } catch (const std::exception& e) {
        lastError_ = e.what();
    } catch (...) {
        lastError_ = "Another instance of " + svcName() + " may be running";
    }
    // Drops the test mode announcement, which would otherwise be printed although nothing runs.
    outputText_.clear();
    return false;
}

// Keeps exceptions of the service's body from going further up. The text left in lastError_ makes
// main print the error and return 1.
void Service::runBody()
{
    try {
        impl_->svcMain();
    } catch (const std::exception& e) {
        lastError_ = svcName() + " ended after an error: " + e.what();
    } catch (...) {
        lastError_ = svcName() + " ended after an unknown error";
    }
}

// Takes ownership of impl for the length of the call. A command such as install or stop skips the
// run and goes straight to the reporting half, which serves both ways: text in lastError_ means
// exit code 1.
int Service::main(int argc, const char* argv[], std::unique_ptr<I> impl)
{
    impl_ = std::move(impl);
    // The order matters: the instance is claimed only when the arguments ask for a run, so "STOP"
    // can work while another instance holds the claim.
    if (checkProgramArgs(argc, argv) && claimInstance()) {
        // At this point only the test mode announcement can be here; a normal start has no text.
        if (!outputText_.empty()) {
            {
                Log::Lock lock(LogPriority::Info);
                lock.logStreamLine() << outputText_ << std::endl;
            }
            std::cout << outputText_ << std::endl;
        }
        // The announcement is out already. Clearing both texts means that whatever is reported
        // after the run was set during it.
        lastError_.clear();
        outputText_.clear();
        {
            // The block ends the log lock before the service runs; otherwise it would be held for
            // the whole run.
            Log::Lock lock(LogPriority::Info);
            lock.logStreamLine() << "Starting " << svcName() << std::endl;
        }
        if (testMode_)
            runInConsole();
        else
            runAsService();
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << svcName() << " stopped." << std::endl;
    }

    int exitCode = 0;
    if (!lastError_.empty()) {
        // A usage error is meant for the person at the console and stays out of the log.
        if (!usageOnly_) {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << lastError_ << std::endl;
        }
        std::cerr << lastError_ << std::endl;
        exitCode = 1;
    } else if (initFailedUnderManager_) {
        // A failed start that left no text in lastError_ still has to end with a non-zero exit
        // code.
        exitCode = 1;
    }
    if (!outputText_.empty()) {
        if (!usageOnly_) {
            Log::Lock lock(LogPriority::Info);
            lock.logStreamLine() << outputText_ << std::endl;
        }
        std::cout << outputText_ << std::endl;
    }
    // Destroys the implementation now and not with the static Service object at process exit.
    impl_.reset();
    return exitCode;
}

// True means "go on and run": no arguments, or nothing but the test switch. A command is carried
// out on the spot and ends the parsing with false, as does an unknown word; main tells success
// from failure by lastError_.
bool Service::checkProgramArgs(int argc, const char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        traceArg(i, arg);
        if (equalsNoCase(arg, "I")) {
            if (i + 1 < argc) {
                // The words after "I" are taken by position: account first, then password. They
                // are not parsed as commands because this branch returns.
                installAccount_ = argv[i + 1];
                traceArg(i + 1, installAccount_);
            }
            // A password is not needed here (the manager runs the unit as the account)
            // and is neither kept nor written anywhere.
            if (i + 2 < argc)
                traceArg(i + 2, "***");
            // Reached with no account given as well as with an explicit "". An empty answer leaves
            // the name empty for callInstall.
            if (installAccount_.empty()) {
                std::cout << "Account name to run the " << TERM4SVC << " under (press Enter for default):"
                          << std::flush;
                std::getline(std::cin, installAccount_);
            }
            callInstall();
            return false;
        }
        if (equalsNoCase(arg, "U")) {
            callUninstall();
            return false;
        }
        if (equalsNoCase(arg, "START")) {
            // "START 30" passes 30; a missing or non-numeric argument passes 0.
            callStartOSSvc(i + 1 < argc ? leadingNumber(argv[i + 1]) : 0);
            return false;
        }
        if (equalsNoCase(arg, "STOP")) {
            callStopOSSvc();
            return false;
        }
        // Compared exactly, unlike the command words: "-TEST" is not recognized. Parsing goes on,
        // so a later word can still be a command or an error.
        if (arg == TEST_MODE_ARG) {
            testMode_ = true;
            outputText_ = "Running " + svcName() + " in test mode. Press Ctrl+C for clean stop";
            continue;
        }
        if (lastError_.empty()) {
            lastError_ = "Unrecognized command arguments.";
            // Replaces a test mode announcement set earlier: "-test foo" prints the usage text and
            // runs nothing.
            setUsage();
            usageOnly_ = true;
        }
        return false;
    }
    return true;
}

void Service::setUsage()
{
    // The examples show the file name the program really runs under, so they stay right when it is
    // renamed. The text waits in outputText_, which main prints to standard output after the error
    // has gone to standard error.
    const std::string p = Platform::inst().exeName().string();
    const std::string svc = TERM4SVC;
    const std::string test = TEST_MODE_ARG;
    outputText_ = "To install run as admininstrator/root:\t\t" + p + " I [user] [pass]\nTo uninstall run as admininstrator/root:\t" +
                  p + " U\nTo do a test run (no installation required):\t" + p + " " + test +
                  "\n\nArgumant can be one of :\ni, I - installation. Register the " + svc +
                  " and start it.\n\tOptionally specify credentials as additional argumants.\n\tWhen user is not "
                  "specified default credentials are used.\n\tAdditional installation arguments:\n" +
                  "\t\"domain\\user\" - user account to run the service under.\n\t\tSpecify \"\" to be prompted for "
                  "credentials.\n" +
                  "\t\"password\" - the user's password.\n" + "u, U - uninstall. Stop and unregister the " + svc +
                  ".\nstart - start stopped " + svc +
                  ".\n\tOptioanlly specify as additional argument number of seconds\n\tto wait before starting the " +
                  svc + ".\nstop - stop the " + svc + ".\n" + test +
                  " - run as consolle/terminal application. Send Ctrl+C for clean stop.\n\nAfter normal installation "
                  "manage as any other " +
                  svc + ".";
}
