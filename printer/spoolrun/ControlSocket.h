#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace spoolrun {

// The control socket of a running job (jobs/<id>/control.sock): each connection sends one
// command line and gets one answer line. Served on a thread of its own until destroyed.
class ControlServer {
public:
    using Handler = std::function<std::string(const std::string& command)>;
    // Throws std::runtime_error when the socket cannot be made.
    ControlServer(std::filesystem::path path, Handler handler);
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;
    ~ControlServer();

private:
    void serve();

    std::filesystem::path path_;
    Handler handler_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends one command to a running job and returns its answer; nothing when no job listens.
std::optional<std::string> sendControl(const std::filesystem::path& path, const std::string& command);

} // namespace spoolrun
