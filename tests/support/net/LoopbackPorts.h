#pragma once
// Loopback ports for tests: one that nothing holds now, and whether a TCP port takes
// connections. Everything stays on 127.0.0.1.

#include <cstdint>

namespace testnet {

// A port the system hands out on 127.0.0.1 and that is free again on return (TCP, or UDP).
std::uint16_t freeTcpPort();
std::uint16_t freeUdpPort();

// True when a connection to 127.0.0.1:port is accepted now.
bool accepts(std::uint16_t port);

} // namespace testnet
