/*
 * Starts a real server, opens connections to it, runs the tool as a child process and waits for
 * long commands to end. A Server has to be built first, because proxies and tool arguments need
 * the port that its constructor reads from the server's log. Commands then go through a proxy, and
 * a waiter given to the command blocks the benchmark until the answer is in. A failed or overlong
 * start, operation or tool run is reported by an exception, so a stuck process can't block the
 * benchmark for good.
 */
#pragma once
// The pieces the database tool's benchmarks share: a scratch folder, the database server
// in console mode on a port it chooses, and raw proxies to a database of it.
#include "outside/libVLDB/DBCmds.h"
#include "platform/process/ChildProcess.h"
#include "shared/ipc/SvcProxy.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline fs::path scratch()
{
    // The static is set on the first call, so later calls give the same folder. The process id in
    // the name keeps two runs at the same time apart.
    static const fs::path root = [] {
        fs::path dir = fs::temp_directory_path() / ("vl-bench-dbadmin-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        return dir;
    }();
    return root;
}

// A file that can't be opened gives an empty string, not an error; the start-up loop in Server
// then simply tries again.
inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The database server in console mode on a port it chooses, ended at destruction.
class Server {
public:
    explicit Server(const fs::path& programData)
    {
        fs::create_directories(programData / "Vellomar" / "db");
        // The stream is a temporary that closes at the end of this statement, so the settings are
        // on disk before the server is spawned.
        std::ofstream(programData / "Vellomar" / "db" / "config.json")
            << "{\"ServerPort\": 0, \"BackupFolder\": \"" << (scratch() / "backups").string() << "\"}";
        const std::string dataVar = "VL_PROGRAMDATA=" + programData.string();
        const char* env[] = {dataVar.c_str(), nullptr};
        const char* argv[] = {VL_DBSERVER_PROGRAM, "-test", nullptr};
        platform::SpawnOptions options;
        options.envp = env;
        options.stdoutFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        child_.emplace(platform::ChildProcess::spawn(argv, options));
        ::close(options.stdoutFd);
        const fs::path log = programData / "Vellomar" / "log" / "svc" / "VLDBServer.log";
        const std::regex listening("Listening for database commands on port ([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::smatch match;
            // The log may not exist yet, and it is read whole on each pass. The match points into
            // this string, so the string must live until the port has been copied out.
            const std::string text = fs::exists(log) ? readFile(log) : std::string();
            if (std::regex_search(text, match, listening)) {
                port_ = match[1].str();
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        throw std::runtime_error("the database server did not start");
    }
    ~Server()
    {
        // The server is asked to stop and given up to 30 seconds, so that it has ended before main
        // removes its folder.
        child_->kill(SIGTERM);
        child_->waitFor(30s);
    }
    const std::string& port() const { return port_; }

private:
    std::optional<platform::ChildProcess> child_;
    std::string port_;
};

// A raw proxy whose connections open (and create) the database.
inline std::unique_ptr<Ipc::SvcProxy> proxyTo(const std::string& port, const std::string& db)
{
    // Answers to Connect go to this handler and not to the caller's waiter, where they would be
    // counted as replies to its commands. The lambda captures it by value, because the proxy keeps
    // the lambda after this function returns.
    auto connectReplies = std::make_shared<Ipc::DB::CmdProcessorDBI>();
    return std::make_unique<Ipc::SvcProxy>(Ipc::HostPort(Ipc::SvcProxy::LOCALHOST, port), Ipc::Timeouts(0, 0, 0, 0, 1800),
                                           [connectReplies, db]() -> std::shared_ptr<Ipc::CmdI> {
                                               return std::make_shared<Ipc::DB::Connect>(connectReplies, db,
                                                                                         Ipc::DB::Connect::CREATE);
                                           });
}

// Page-like bytes: compressible about as well as rendered page data.
inline SharedMemBuffer pageBytes(std::size_t size, unsigned seed)
{
    SharedMemBuffer bytes = SharedMemBuffer::allocate(size);
    std::mt19937 random(seed);
    // Every seventh byte is random and the others form runs that change every 97 bytes: byte 98 is
    // random, byte 100 is 100 / 97 = 1. The same seed gives the same bytes.
    for (std::size_t i = 0; i < size; ++i)
        bytes.data()[i] = (i % 7 == 0) ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(i / 97);
    return bytes;
}

// Waits for the end of a long operation's progress stream; throws when it failed.
template <class ProgressCmd>
class ProgressWaiter : public Ipc::DB::CmdProcessorDBI {
public:
    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(ProgressCmd& cmd) override
    {
        const auto [percent, text] = cmd.curProgress();
        // A failure text is only noted; a negative percent is what ends the wait. The flag is set
        // before finish() so that wait() sees it on waking.
        if (text.rfind("DB operation failed", 0) == 0)
            failed_ = true;
        if (percent < 0)
            finish();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        failed_ = true;
        finish();
        return false;
    }
    // finished_ is never set back, so each operation needs a new waiter.
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cv_.wait_for(lock, 600s, [this] { return finished_; }))
            throw std::runtime_error("the operation did not end");
        if (failed_)
            throw std::runtime_error("the operation failed");
    }

private:
    void finish()
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the waiter's
        // check and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::atomic<bool> failed_{false};
};

// Runs VLDbAdmin -auto no with the arguments, its output thrown away; throws unless it
// exits with 0.
inline void runDbAdmin(const std::vector<std::string>& args)
{
    const std::string dataVar = "VL_PROGRAMDATA=" + (scratch() / "tool").string();
    const char* env[] = {dataVar.c_str(), nullptr};
    std::vector<const char*> argv{VL_DBADMIN_PROGRAM, "-auto", "no"};
    // argv holds pointers into args, so the strings must stay unchanged until the child is
    // spawned.
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    platform::SpawnOptions options;
    options.envp = env;
    options.stdoutFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto child = platform::ChildProcess::spawn(argv.data(), options);
    ::close(options.stdoutFd);
    const auto code = child.waitFor(600s);
    // A result without an exit code counts as a failure too, and is tested first because it has no
    // value to read.
    if (!code || *code != 0)
        throw std::runtime_error("VLDbAdmin failed");
}

} // namespace bench
