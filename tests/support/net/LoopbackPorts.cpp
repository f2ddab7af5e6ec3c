#include "tests/support/net/LoopbackPorts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testnet {

namespace asio = boost::asio;

namespace {

asio::ip::address loopback() { return asio::ip::make_address("127.0.0.1"); }

} // namespace

std::uint16_t freeTcpPort()
{
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {loopback(), 0});
    return acceptor.local_endpoint().port();
}

std::uint16_t freeUdpPort()
{
    asio::io_context io;
    asio::ip::udp::socket socket(io, {loopback(), 0});
    return socket.local_endpoint().port();
}

bool accepts(std::uint16_t port)
{
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({loopback(), port}, ec);
    return !ec;
}

LoopbackListener::LoopbackListener(int backlog)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const std::string reason = std::strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + reason);
    }
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

} // namespace testnet
