/*
 * The constructor turns $NOTIFY_SOCKET into a connected datagram socket, or leaves fd_ at -1 with
 * the reason in error_, which send() then returns without a system call.
 */
#include "platform/service/SdNotify.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

NotifySocket::NotifySocket()
{
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || !*name) {
        error_ = ENOTCONN;
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(name);
    // A name as long as sun_path is refused too, because a path needs one more byte for its zero.
    if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) {
        error_ = EINVAL;
        return;
    }
    std::memcpy(address.sun_path, name, length);
    // An abstract name starts with a zero byte, which "@" stands for in the variable.
    if (name[0] == '@')
        address.sun_path[0] = '\0';
    // An abstract name is exactly as long as given; a path carries its terminating zero.
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/' ? 1 : 0));

    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        error_ = errno;
        close(fd_);
        fd_ = -1;
    }
}

NotifySocket::~NotifySocket()
{
    if (fd_ >= 0)
        close(fd_);
}

int NotifySocket::send(const std::string& message) noexcept
{
    if (fd_ < 0)
        return error_ ? error_ : ENOTCONN;
    for (;;) {
        if (::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) >= 0)
            return 0;
        // Only a send interrupted by a signal is repeated.
        if (errno != EINTR)
            return errno;
    }
}

} // namespace platform
