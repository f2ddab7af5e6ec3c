#pragma once

#include <string>

namespace platform {

// Our side of the service manager's notify protocol: newline-separated "KEY=value"
// datagrams (READY=1, STATUS=..., STOPPING=1) sent to the AF_UNIX socket named by
// $NOTIFY_SOCKET (a path, or "@name" for the abstract namespace).
class NotifySocket {
public:
    // Connects to $NOTIFY_SOCKET. errorCode() is ENOTCONN when the variable is not set
    // (the program was not started by the service manager), else the failing errno.
    NotifySocket();
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool connected() const noexcept { return fd_ >= 0; }
    int errorCode() const noexcept { return error_; }

    // Sends one datagram. Returns 0 or the errno of the failure.
    int send(const std::string& message) noexcept;

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace platform
