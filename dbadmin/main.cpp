// VLDbAdmin: the console tool that backs up, restores, cleans, copies and inspects the
// databases of the database server.
#include "dbadmin/App.h"
#include "dbadmin/Console.h"
#include "dbadmin/ExitCode.h"
#include "platform/console/ControlSignals.h"
#include "platform/console/TerminalMode.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <csignal>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int ERROR_COUNTDOWN_SECS = 30;
constexpr const char* FORCEDLY_CLOSED =
    "Tool forcedly closed! Any requested database operations will continue to run in the service regardless of "
    "client's lifetime. Check database server log file to determine the success status.";

void logLine(const std::string& text)
{
    Log::Lock log(LogPriority::Info);
    log.logStreamLine() << text << std::endl;
}

std::string commandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i)
        line += (i ? " " : "") + std::string(argv[i]);
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace dbadmin;
    // The count leaves out the program name, which the command text includes.
    logLine("Starting with " + std::to_string(argc - 1) + " arguments. Cmd:" + commandLine(argc, argv));

    // Declared before signals and so destroyed after it, because the restore callback holds a
    // reference to it.
    platform::console::TerminalMode terminal;
    // Optional, so that it can be built inside the try block and still live until main returns.
    std::optional<platform::console::ControlSignals> signals;
    try {
        signals.emplace([](int) { reportMsg(FORCEDLY_CLOSED, {}, true, true); }, [&terminal] { terminal.restore(); });
    } catch (const std::system_error&) {
        // -100 ends the process as 156, before any App exists.
        return processExitCode(INIT_FAILED);
    }

    // The argument vector as wide text, null-terminated like the process's own.
    std::vector<std::wstring> wide;
    for (int i = 0; i < argc; ++i)
        wide.push_back(Platform::utf82wide(argv[i]));
    // The pointers are taken once wide is complete: growing that vector moves its strings, and
    // pointers to short texts would dangle.
    std::vector<wchar_t*> wideArgv;
    for (auto& arg : wide)
        wideArgv.push_back(arg.data());
    wideArgv.push_back(nullptr);

    Console& console = Console::inst();
    int code = 0;
    try {
        App app(argc, wideArgv.data(), terminal);
        app.run();
        // Reached when run() returns normally; after an exception the code set in the catch block
        // replaces the error count.
        code = console.errorCount();
    } catch (const std::invalid_argument& e) {
        // This handler has to stand before the one for std::exception, its base class, which would
        // otherwise take usage errors as fatal ones.
        reportMsg(e.what(), {}, true, true);
        console.exitCountdown(ERROR_COUNTDOWN_SECS, terminal);
        code = USAGE_ERROR;
    } catch (const std::exception& e) {
        reportMsg("Fatal error, contact support for help", e.what(), true, true);
        console.exitCountdown(ERROR_COUNTDOWN_SECS, terminal);
        code = FATAL_ERROR;
    } catch (...) {
        // Takes whatever is thrown that does not derive from std::exception.
        reportMsg("Fatal error, contact support for help", "Unknown error", true, true);
        console.exitCountdown(ERROR_COUNTDOWN_SECS, terminal);
        code = UNKNOWN_ERROR;
    }
    // Logs the code before it is narrowed: 300 errors are logged as 300, though the process ends
    // with 125.
    logLine("Shutdown, exiting with " + std::to_string(code));
    return processExitCode(code);
}
