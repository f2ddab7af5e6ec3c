/*
 * Builds the text that names a connection's peer, asking the socket for its remote endpoint at
 * each call.
 */
#include "shared/ipc/PeerText.h"

#include "shared/ipc/Socket.h"

namespace Ipc {

std::string peerAddress(Socket& socket, bool* loopback)
{
    boost::system::error_code ec;
    // A failure sets ec instead of throwing and leaves a default endpoint, so the steps below can
    // still run; ec then decides both results.
    const auto endpoint = socket.socket.remote_endpoint(ec);
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    if (loopback)
        *loopback = !ec && address.is_loopback();
    return ec ? std::string("?") : address.to_string();
}

std::string peerText(Socket& socket, bool* loopback)
{
    return "IP " + peerAddress(socket, loopback) + " (C:" + std::to_string(socket.connNumber()) + ")";
}

} // namespace Ipc
