/*
 * Answers one-line commands on a Unix socket and offers the matching client call. A background
 * thread takes one client at a time, reads its line, passes it to the handler and returns the
 * handler's line before closing. The handler thus runs on that thread, and a slow one delays the
 * next client. The destructor stops the thread through a flag that is looked at between short
 * waits.
 */
#include "printer/spoolrun/ControlSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace spoolrun {

namespace {

constexpr int POLL_SLICE_MS = 100;
constexpr int IO_TIMEOUT_MS = 5000;

sockaddr_un addressOf(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A length equal to the array's size is refused too, because the terminating zero is copied
    // with the text.
    if (text.size() >= sizeof address.sun_path)
        throw std::runtime_error("control socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// One line (without its end), read within the time-out.
std::optional<std::string> readLine(int fd)
{
    std::string line;
    char c = 0;
    // A line that reaches 256 characters without its end is given up. The time-out applies to each
    // byte anew.
    while (line.size() < 256) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, IO_TIMEOUT_MS) <= 0)
            return std::nullopt;
        const ssize_t n = ::read(fd, &c, 1);
        // The end of the stream ends the line as well, so a closed connection yields what has
        // arrived, possibly nothing; only a read error gives no result.
        if (n <= 0 || c == '\n')
            return n < 0 ? std::nullopt : std::optional(line);
        line += c;
    }
    return std::nullopt;
}

void writeLine(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // A peer that has gone away must end the loop, not the process by SIGPIPE. A send may take
        // only part of the text, hence the loop.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

ControlServer::ControlServer(std::filesystem::path path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler))
{
    // May throw, so it comes before the socket exists. A socket file left at the path is removed
    // below, as bind would fail on it.
    const sockaddr_un address = addressOf(path_);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(path_.c_str());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd_, 4) != 0) {
        // Saved before close can change errno.
        const std::string why = std::strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot listen on " + path_.string() + ": " + why);
    }
    // Started last, when the socket it serves is already listening.
    thread_ = std::thread([this] { serve(); });
}

ControlServer::~ControlServer()
{
    // The thread uses the socket, so it is joined before the socket is closed.
    stop_ = true;
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
}

void ControlServer::serve()
{
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, POLL_SLICE_MS) <= 0)
            continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (auto command = readLine(client))
            writeLine(client, handler_(*command));
        ::close(client);
    }
}

// No result means that the connection or the reading of the answer failed; an overlong path
// throws.
std::optional<std::string> sendControl(const std::filesystem::path& path, const std::string& command)
{
    const sockaddr_un address = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        writeLine(fd, command);
        answer = readLine(fd);
    }
    ::close(fd);
    return answer;
}

} // namespace spoolrun
