#pragma once
// Loopback ports for tests: one that nothing holds now, whether a TCP port takes
// connections, and a plain listening socket. Everything stays on 127.0.0.1.

#include <cstdint>

namespace testnet {

// A port free on 127.0.0.1 now (TCP, or UDP), for a server the test starts later. It lies
// outside the kernel's range for sockets bound to port 0, so no other server or outgoing
// connection is given it in the meantime, and it is reserved for the calling process's
// life (a lock file in the temporary folder), so no other test process picks it too.
// Throws std::runtime_error when no port is left.
std::uint16_t freeTcpPort();
std::uint16_t freeUdpPort();

// True when a connection to 127.0.0.1:port is accepted now.
bool accepts(std::uint16_t port);

// A TCP socket listening on 127.0.0.1 on a port the system chose, for tests that play a
// peer with plain sockets; closed with the object. Throws std::runtime_error when it
// cannot listen.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 16);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace testnet
