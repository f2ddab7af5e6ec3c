/*
 * Opens loopback sockets and moves whole buffers over them with blocking calls. A Listener binds
 * port 0, so the kernel picks a free port, and reads the number back for clients to pass to
 * connectLoopback(). Both ends of a connection ask for TCP_NODELAY, so that small writes are not
 * held back. sendAll() and readAll() loop because one call on a stream socket may move only part
 * of a buffer.
 */
#include "bench/common/RawTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench::rawtcp {
namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

void noDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

int check(int rc, const char* what)
{
    if (rc < 0)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    return rc;
}

void sendAll(int fd, const unsigned char* data, std::size_t n)
{
    while (n > 0) {
        // With MSG_NOSIGNAL a write to a closed peer comes back as an error that check() throws;
        // the default SIGPIPE would end the program.
        const ssize_t sent = check(static_cast<int>(::send(fd, data, n, MSG_NOSIGNAL)), "send");
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
}

bool readAll(int fd, unsigned char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

Listener::Listener() : fd_(check(::socket(AF_INET, SOCK_STREAM, 0), "socket"))
{
    sockaddr_in addr = loopback(0);
    // An object whose constructor throws gets no destructor call, so the socket has to be closed
    // here.
    try {
        check(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), "bind");
        check(::listen(fd_, 1), "listen");
        socklen_t len = sizeof addr;
        check(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), "getsockname");
    } catch (...) {
        ::close(fd_);
        throw;
    }
    port_ = ntohs(addr.sin_port);
}

Listener::~Listener() { ::close(fd_); }

int Listener::accept()
{
    const int conn = ::accept(fd_, nullptr, nullptr);
    if (conn >= 0)
        noDelay(conn);
    return conn;
}

// Leaves the descriptor open until the destructor, so that its number cannot be reused while
// another thread is still in accept().
void Listener::stop() { ::shutdown(fd_, SHUT_RDWR); }

int connectLoopback(std::uint16_t port)
{
    const int fd = check(::socket(AF_INET, SOCK_STREAM, 0), "socket");
    const sockaddr_in addr = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) {
        // close() may change errno, which check() reads for its message.
        const int error = errno;
        ::close(fd);
        errno = error;
        check(-1, "connect");
    }
    noDelay(fd);
    return fd;
}

} // namespace bench::rawtcp
