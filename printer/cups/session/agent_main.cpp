// vl_session_agent: the user's session side of the print queue's desktop hand-off. Started in
// the user's graphical session (for example from its autostart), it listens on
// $XDG_RUNTIME_DIR/vellomar/desktop.sock and, for each job the vellomar backend hands over,
// plays the document-event role (vl_docevent with the starter and the desktop program) with the
// session's environment, answering once the starter has taken the job. Ends on SIGTERM/SIGINT.
//
//   vl_session_agent --gui PATH [--docevent PATH] [--starter PATH]

#include "printer/cups/session/SessionHandOff.h"
#include "printer/spoolrun/ControlSocket.h"

#include "platform/process/ChildProcess.h"
#include "platform/process/Neighbour.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int USAGE_ERROR = 64;
// The backend waits five seconds for the answer.
constexpr auto ANNOUNCE_WAIT = 4s;

std::atomic<bool> stopRequested{false};

extern "C" void onStop(int)
{
    stopRequested = true;
}

// The agent's folder in the runtime folder: the user's own and closed to everyone else.
fs::path agentFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        throw std::runtime_error("XDG_RUNTIME_DIR is not set: no session to serve");
    const fs::path folder = fs::path(runtime) / "vellomar";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + folder.string());
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        ::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error(folder.string() + " is not this user's folder");
    return folder;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Agent {
public:
    Agent(std::map<std::string, std::string> options, fs::path folder)
        : options_(std::move(options)), folder_(std::move(folder))
    {
    }

    std::string handle(const std::string& line)
    {
        const auto request = vlcups::parseHandOffRequest(line);
        if (!request)
            return "FALSE not a hand-off request";
        const fs::path out = folder_ / ("job-" + std::to_string(request->jobId) + ".out");
        const std::string job = std::to_string(request->jobId);
        std::vector<const char*> argv{options_["docevent"].c_str(), "--job", job.c_str(), "--printer",
                                      request->printer.c_str(), "--starter", options_["starter"].c_str(),
                                      "--gui", options_["gui"].c_str()};
        if (!request->cfgId.empty()) {
            argv.push_back("--cfg");
            argv.push_back(request->cfgId.c_str());
        }
        argv.push_back(nullptr);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return "FALSE cannot write " + out.string();
        platform::SpawnOptions spawnOptions;
        spawnOptions.stdoutFd = fd;
        std::string answer = "FALSE the starter did not take the job";
        try {
            auto docEvent = platform::ChildProcess::spawn(argv.data(), spawnOptions);
            const auto end = std::chrono::steady_clock::now() + ANNOUNCE_WAIT;
            while (std::chrono::steady_clock::now() < end && !docEvent.waitFor(0ms)) {
                if (readAll(out).find("announced\n") != std::string::npos) {
                    answer = vlcups::HANDED_OFF;
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            // It goes on until the desktop program is started; the reaper collects it.
            docEvent.detach();
        } catch (const platform::SpawnError& e) {
            answer = std::string("FALSE ") + e.what();
        }
        ::close(fd);
        fs::remove(out);
        std::printf("job %u of %s: %s\n", request->jobId, request->printer.c_str(), answer.c_str());
        std::fflush(stdout);
        return answer;
    }

private:
    std::map<std::string, std::string> options_;
    fs::path folder_;
};

} // namespace

int main(int argc, char** argv)
{
    // An installed agent has both programs beside it in lib/vellomar.
    std::map<std::string, std::string> options{
        {"docevent", platform::neighbour("vl_docevent", VL_DEFAULT_DOCEVENT).string()},
        {"starter", platform::neighbour("VLStarter", VL_DEFAULT_STARTER).string()}};
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc || !name.starts_with("--")) {
            std::fprintf(stderr, "usage: vl_session_agent --gui PATH [--docevent PATH] [--starter PATH]\n");
            return USAGE_ERROR;
        }
        options[name.substr(2)] = argv[i + 1];
    }
    if (!options.count("gui")) {
        std::fprintf(stderr, "vl_session_agent: --gui names the desktop program\n");
        return USAGE_ERROR;
    }
    struct sigaction action{};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    try {
        const fs::path folder = agentFolder();
        Agent agent(options, folder);
        const fs::path socket = vlcups::agentSocket(folder.parent_path());
        spoolrun::ControlServer server(socket, [&](const std::string& line) { return agent.handle(line); });
        std::printf("listening on %s\n", socket.c_str());
        std::fflush(stdout);
        while (!stopRequested)
            std::this_thread::sleep_for(100ms);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vl_session_agent: %s\n", e.what());
        return 1;
    }
}
