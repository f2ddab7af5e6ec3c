/*
 * Wraps blocking POSIX sockets so that a test can speak the wire format by hand, byte by byte or
 * frame by frame. A connection comes from RawListener::accept or from dialling a literal address;
 * both ways set the receive limit, so later reads give up instead of hanging. Failing to connect,
 * accept or send throws, while reads return false for the test to assert on. RawConn owns its
 * descriptor, with -1 standing for none. The frame helpers build what readExact and readResponse
 * take apart.
 */
#include "shared/ipc/tests/RawSocket.h"

#include "shared/ipc/WireFormat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ipctest {
namespace {

void setReceiveLimit(int fd)
{
    timeval tv{};
    tv.tv_sec = RECEIVE_LIMIT.count();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

} // namespace

RawConn::RawConn(int fd) : fd_(fd) { setReceiveLimit(fd_); }

RawConn::RawConn(const std::string& host, std::uint16_t port)
{
    sockaddr_storage addr{};
    socklen_t len = 0;
    // Both pointers view the same storage, which is large enough for either family.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
    } else {
        throw std::runtime_error("not an address literal: " + host);
    }
    fd_ = ::socket(addr.ss_family, SOCK_STREAM, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        // Saved first because close() may overwrite errno. The descriptor is closed by hand, as no
        // destructor runs for an object whose constructor throws.
        const int err = errno;
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(err));
    }
    setReceiveLimit(fd_);
}

RawConn::~RawConn() { close(); }

// The -1 keeps the moved-from object's destructor from closing the descriptor it gave away.
RawConn::RawConn(RawConn&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

void RawConn::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void RawConn::reset()
{
    if (fd_ >= 0) {
        // Lingering switched on with zero seconds makes close() send a reset instead of an orderly
        // end.
        const linger abortive{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    close();
}

void RawConn::sendAll(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE would end the
        // test process. A send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

bool RawConn::readExact(std::size_t n, std::string& out)
{
    out.assign(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd_, out.data() + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool RawConn::readEof()
{
    char byte = 0;
    const ssize_t r = ::recv(fd_, &byte, 1, 0);
    // An expired receive limit also gives r < 0, but with EAGAIN, and so counts as not closed.
    return r == 0 || (r < 0 && (errno == ECONNRESET || errno == EPIPE));
}

bool RawConn::readResponse(std::string& body)
{
    std::string len;
    if (!readExact(Ipc::wire::LENGTH_BYTES, len))
        return false;
    const std::uint64_t n = Ipc::wire::decodeLength(reinterpret_cast<const unsigned char*>(len.data()));
    return readExact(static_cast<std::size_t>(n), body);
}

RawConn RawListener::accept()
{
    pollfd pfd{listener_.fd(), POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(RECEIVE_LIMIT).count())) != 1)
        throw std::runtime_error("no connection came");
    const int fd = ::accept(listener_.fd(), nullptr, nullptr);
    if (fd < 0)
        throw std::runtime_error("accept failed");
    return RawConn(fd);
}

std::string lengthBytes(std::uint64_t length)
{
    unsigned char cell[Ipc::wire::LENGTH_BYTES];
    Ipc::wire::encodeLength(length, cell);
    return std::string(reinterpret_cast<const char*>(cell), sizeof cell);
}

std::string requestFrame(std::uint8_t tag, const std::string& body)
{
    return std::string(1, static_cast<char>(tag)) + lengthBytes(body.size()) + body;
}

std::string responseFrame(const std::string& body) { return lengthBytes(body.size()) + body; }

} // namespace ipctest
