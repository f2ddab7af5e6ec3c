#pragma once

// Blocking loopback TCP for the benchmarks' raw baselines: the plainest transfer of the
// same bytes that our transport is compared with. Every call is checked.
#include <cstddef>
#include <cstdint>

namespace bench::rawtcp {

// The result, or std::runtime_error "<what>: <errno text>" when rc is negative.
int check(int rc, const char* what);

void sendAll(int fd, const unsigned char* data, std::size_t n);
// False when the peer closed (or failed) before n bytes came.
bool readAll(int fd, unsigned char* data, std::size_t n);

// A listening socket on 127.0.0.1 on a free port; closed with the object.
class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const noexcept { return port_; }
    // The next connection, with TCP_NODELAY; -1 when the accept failed or stop() ran.
    int accept();
    // Wakes an accept that waits (any thread).
    void stop();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A connection to 127.0.0.1:port with TCP_NODELAY; the caller closes it.
int connectLoopback(std::uint16_t port);

} // namespace bench::rawtcp
