#include "service/PrintQueueStep.h"

#include "platform/event/GlobalEvent.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/Neighbour.h"
#include "service/EventsFolderStep.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace VLSvc {

namespace {

// lpadmin may wait for a busy print server.
constexpr auto QUEUE_PROGRAM_TIMEOUT = std::chrono::minutes(2);

// Runs vl_cups_queue with the service installer's environment (CUPS_SERVER and the other
// variables it honours); its own error line goes to the installer's standard error.
void runQueueProgram(const char* verb)
{
    // An installed service has the queue program beside it in lib/vellomar.
    const std::string program = platform::neighbour("vl_cups_queue", VL_CUPS_QUEUE_PROGRAM).string();
    const char* argv[] = {program.c_str(), verb, nullptr};
    int code = 0;
    try {
        code = platform::runCommand(argv, QUEUE_PROGRAM_TIMEOUT).exitCode;
    } catch (const platform::SpawnError& e) {
        throw std::runtime_error(program + " did not run: " + e.what());
    }
    if (code != 0)
        throw std::runtime_error(std::string("the print queue: vl_cups_queue ") + verb + " failed (exit code " +
                                 std::to_string(code) + ")");
}

} // namespace

void InstalledSvc::installBeside()
{
    installEventsFolder(EVENTS_TMPFILES_CONF, platform::GlobalEvent::eventsDir());
    try {
        runQueueProgram("add");
    } catch (...) {
        uninstallEventsFolder(EVENTS_TMPFILES_CONF);
        throw;
    }
}

void InstalledSvc::uninstallBeside()
{
    // Both are taken away even when the first fails.
    try {
        runQueueProgram("remove");
    } catch (...) {
        uninstallEventsFolder(EVENTS_TMPFILES_CONF);
        throw;
    }
    uninstallEventsFolder(EVENTS_TMPFILES_CONF);
}

} // namespace VLSvc
