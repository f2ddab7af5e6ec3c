#include "tests/support/net/LoopbackPorts.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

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

} // namespace testnet
