#pragma once

#include "shared/ipc/PayloadShelf.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Ipc {

// What a server attaches to one connection (the database server keeps the database
// opened by the connect command here). Polymorphic so each server derives its own.
struct ConnInf {
    virtual ~ConnInf() = default;
};

// The connection object that the commands of one connection share. Held by
// std::shared_ptr; the client uses this base, the server derives SvcSocket.
class Socket {
public:
    // Printed for a connection that has no open handle.
    static constexpr std::uint64_t NO_HANDLE = static_cast<std::uint64_t>(-1);

    explicit Socket(boost::asio::io_context& io) : socket(io) {}
    virtual ~Socket();

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    boost::asio::ip::tcp::socket socket;

    // Bytes received ahead of the reads that will take them (see ReadAhead.h); touched
    // only by the transport on the connection's own thread or strand.
    static constexpr std::size_t READ_AHEAD_BYTES = 64 * 1024;
    struct ReadAhead {
        std::unique_ptr<char[]> data;
        std::size_t begin = 0;
        std::size_t end = 0;
        bool empty() const noexcept { return begin == end; }
    };
    ReadAhead readAhead;

    // The memory of the last payload received on this connection, for the next one.
    PayloadShelf payloadShelf;

    // Per-connection information; the client's sockets all share one empty holder.
    virtual std::unique_ptr<ConnInf>& connInf();
    // Records activity (the server's idle sweep reads it); nothing on the client.
    virtual void touch() {}
    // Seconds since the epoch of the last activity; 0 on the client.
    virtual std::int64_t lastActivity() const { return 0; }

    // The connection number that log lines print after "C:": the native handle of the
    // open connection, NO_HANDLE while closed. Safe to read from any thread.
    std::uint64_t connNumber() const noexcept { return number_.load(std::memory_order_relaxed); }
    // Called by the transport, on the thread that owns the socket, right after it
    // opened or closed the handle.
    void noteOpened() noexcept;
    void noteClosed() noexcept { number_.store(NO_HANDLE, std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> number_{NO_HANDLE};
};

} // namespace Ipc
