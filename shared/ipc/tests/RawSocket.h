#pragma once

// Plain blocking loopback sockets for playing a misbehaving peer. Every receive and
// accept is bounded (RECEIVE_LIMIT), so a test never hangs on a silent peer.
#include "tests/support/net/LoopbackPorts.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace ipctest {

inline constexpr std::chrono::seconds RECEIVE_LIMIT{30};

class RawConn {
public:
    explicit RawConn(int fd);
    // Connects to host:port (an IPv4 or IPv6 literal); throws on failure.
    RawConn(const std::string& host, std::uint16_t port);
    ~RawConn();
    RawConn(RawConn&& other) noexcept;
    RawConn(const RawConn&) = delete;
    RawConn& operator=(const RawConn&) = delete;

    void sendAll(const std::string& bytes);
    // Exactly n bytes, or false on end of stream, error or RECEIVE_LIMIT.
    bool readExact(std::size_t n, std::string& out);
    // True when the peer closed (end of stream or reset) within RECEIVE_LIMIT; false
    // when data came or the limit passed.
    bool readEof();
    // One response frame (length + body); false when it did not come.
    bool readResponse(std::string& body);
    void close();
    // Closes with a reset: the peer's next write fails at once, whether or not it has
    // read the end of the stream yet.
    void reset();

private:
    int fd_;
};

// 127.0.0.1, any free port.
class RawListener {
public:
    std::uint16_t port() const { return listener_.port(); }
    // The next connection; throws when none came within RECEIVE_LIMIT.
    RawConn accept();

private:
    testnet::LoopbackListener listener_;
};

std::string lengthBytes(std::uint64_t length);
std::string requestFrame(std::uint8_t tag, const std::string& body);
std::string responseFrame(const std::string& body);

} // namespace ipctest
