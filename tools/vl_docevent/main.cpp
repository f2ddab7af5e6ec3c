// Plays the printer's document-event component for one job: makes the job's semaphore,
// starts VLStarter, takes the starter's announcement, waits for the starter to end,
// removes the semaphore and exits with the starter's code.
//
//   vl_docevent --job N --printer P --starter PATH --gui PATH [--cfg ID]
//
// Prints "ready" once the semaphore exists and "announced" once the starter's unit is taken.

#include "printer/common/ModuleSync.h"
#include "printer/platform/WideText.h"

#include "platform/process/ChildProcess.h"

#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Running out of this time is not an error: "announced" is simply not printed, and the wait for
// the starter's end goes on.
constexpr auto ANNOUNCE_TIMEOUT = 30s;
constexpr auto STARTER_TIMEOUT = 10min;
constexpr int USAGE_ERROR = 64;
constexpr int SETUP_ERROR = 70;

int usage(const char* why)
{
    std::fprintf(stderr, "vl_docevent: %s\nusage: vl_docevent --job N --printer P --starter PATH --gui PATH [--cfg ID]\n",
                 why);
    return USAGE_ERROR;
}

} // namespace

int main(int argc, char** argv)
{
    // A repeated option keeps its last value. The strings here must outlive the starter's argument
    // list, which points into them.
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || std::strncmp(argv[i], "--", 2) != 0)
            return usage("options come in pairs");
        options[argv[i] + 2] = argv[i + 1];
    }
    for (const char* required : {"job", "printer", "starter", "gui"})
        if (!options.count(required))
            return usage("an option is missing");
    std::uint32_t job = 0;
    const std::string& jobText = options["job"];
    // Parsing has to stop exactly at the end of the text: "12x" stops at the x and is refused.
    if (std::from_chars(jobText.data(), jobText.data() + jobText.size(), job).ptr != jobText.data() + jobText.size())
        return usage("--job takes a decimal number");

    const vlprn::ModuleSync sync(prn::toUtf16(options["printer"]));
    auto docEvent = sync.create(job, 0);
    if (!docEvent) {
        std::fprintf(stderr, "vl_docevent: cannot make the job's semaphore\n");
        return SETUP_ERROR;
    }
    // Printed only after the semaphore exists, and flushed because stdout to a pipe is buffered; a
    // script waiting for the line would otherwise see it only at exit.
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<const char*> starterArgv{options["starter"].c_str(), jobText.c_str(), options["printer"].c_str(),
                                         options["gui"].c_str()};
    if (options.count("cfg"))
        starterArgv.push_back(options["cfg"].c_str());
    // The list ends with a null pointer, as an exec-style argv must, so the optional configuration
    // id has to be added before it.
    starterArgv.push_back(nullptr);
    int code = SETUP_ERROR;
    try {
        auto starter = platform::ChildProcess::spawn(starterArgv.data());
        auto announceDeadline = std::chrono::steady_clock::now() + ANNOUNCE_TIMEOUT;
        std::optional<int> ended;
        // Alternates a 20 ms wait on the semaphore with a check on the starter, so a starter that
        // exits without announcing ends the loop early instead of using up the 30 seconds.
        while (!ended && std::chrono::steady_clock::now() < announceDeadline) {
            if (docEvent->wait(20ms)) {
                std::printf("announced\n");
                std::fflush(stdout);
                break;
            }
            ended = starter.waitFor(0ms);
        }
        // The ten minutes start here, after the announcement phase, so a job may take about ten
        // and a half minutes before the starter is killed.
        if (!ended)
            ended = starter.waitFor(STARTER_TIMEOUT);
        if (!ended) {
            std::fprintf(stderr, "vl_docevent: the starter did not end in time\n");
            starter.kill(SIGKILL);
            ended = starter.waitFor(5s);
        }
        // Falls back to 70 when even the killed starter yields no code within five seconds.
        code = ended.value_or(SETUP_ERROR);
    } catch (const platform::SpawnError& error) {
        std::fprintf(stderr, "vl_docevent: %s\n", error.what());
    }
    // A failed spawn also reaches this line, with `code` still 70, so the semaphore is removed in
    // that case too.
    sync.remove(job);
    return code;
}
