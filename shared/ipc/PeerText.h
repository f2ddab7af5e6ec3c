#pragma once

#include <string>

namespace Ipc {

class Socket;

// The address of a connection's peer as text; an IPv4-mapped IPv6 address (a dual-stack
// listener's view of an IPv4 client) is shown as the IPv4 address. "?" when the
// connection has no peer any more. loopback (when given) tells whether the peer is on
// this machine.
std::string peerAddress(Socket& socket, bool* loopback = nullptr);

// "IP <address> (C:<connection number>)": how servers name a client in their log lines.
std::string peerText(Socket& socket, bool* loopback = nullptr);

} // namespace Ipc
