#pragma once

#include "shared/ipc/Socket.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/read.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Ipc::detail {

// Transfers every byte, each system call taking as many as the socket will. asio's own
// conditions stop every call at 64 KiB, and each further step of a large body then
// costs a trip through the event loop.
struct TransferAll {
    std::size_t operator()(const boost::system::error_code& ec, std::size_t) const noexcept
    {
        return ec ? 0 : std::numeric_limits<std::size_t>::max();
    }
};

// Reads of a connection go through its read-ahead buffer: one receive takes whatever
// the peer has sent (several pipelined frames), and later reads are served from it
// without another trip through the event loop. Used only on the connection's own
// thread or strand.

// Moves buffered bytes to *dest; true when that served all of count (dest and count
// are advanced past what was taken).
inline bool takeBuffered(Socket& sock, char*& dest, std::size_t& count)
{
    Socket::ReadAhead& ra = sock.readAhead;
    const std::size_t take = std::min(count, ra.end - ra.begin);
    if (take > 0) {
        std::memcpy(dest, ra.data.get() + ra.begin, take);
        ra.begin += take;
        dest += take;
        count -= take;
    }
    return count == 0;
}

// Takes what the socket holds right now without waiting (the socket is in
// non-blocking mode): large reads straight into dest, small ones through the
// read-ahead buffer (which must be empty). True when all of count arrived; dest and
// count are advanced past what was taken either way. False at once on a socket the
// transport could not put into non-blocking mode. Errors are left to the
// asynchronous read that follows, which meets them again and reports them.
inline bool takeAvailable(Socket& sock, char*& dest, std::size_t& count)
{
    if (!sock.socket.non_blocking())
        return false;
    boost::system::error_code ec;
    if (count >= Socket::READ_AHEAD_BYTES) {
        while (count > 0) {
            const std::size_t n = sock.socket.read_some(boost::asio::buffer(dest, count), ec);
            if (ec || n == 0)
                return false;
            dest += n;
            count -= n;
        }
        return true;
    }
    Socket::ReadAhead& ra = sock.readAhead;
    if (!ra.data)
        ra.data = std::make_unique<char[]>(Socket::READ_AHEAD_BYTES);
    ra.begin = ra.end = 0;
    std::size_t n = 0;
    while (n < count) {
        const std::size_t got = sock.socket.read_some(boost::asio::buffer(ra.data.get() + n, Socket::READ_AHEAD_BYTES - n), ec);
        if (ec || got == 0)
            break;
        n += got;
    }
    ra.end = n;
    return takeBuffered(sock, dest, count);
}

// Writes what the socket takes right now without waiting; the bytes written are
// taken off data and count. True when all of count went out. Errors are left to the
// asynchronous write that follows.
inline bool putAvailable(Socket& sock, const char*& data, std::size_t& count)
{
    if (!sock.socket.non_blocking())
        return false;
    boost::system::error_code ec;
    while (count > 0) {
        const std::size_t n = sock.socket.write_some(boost::asio::buffer(data, count), ec);
        if (ec || n == 0)
            return false;
        data += n;
        count -= n;
    }
    return true;
}

// Reads the count bytes that the buffer did not hold (it is empty now), then calls
// handler(error_code) through the executor. Large reads go straight to dest; small
// ones read at least count bytes into the buffer and keep the rest.
template <class Executor, class Handler>
void readRemaining(Socket& sock, char* dest, std::size_t count, const Executor& executor, Handler handler)
{
    if (count >= Socket::READ_AHEAD_BYTES) {
        boost::asio::async_read(sock.socket, boost::asio::buffer(dest, count), TransferAll(),
                                boost::asio::bind_executor(executor, [handler = std::move(handler)](
                                                                         const boost::system::error_code& ec, std::size_t) mutable {
                                    handler(ec);
                                }));
        return;
    }
    Socket::ReadAhead& ra = sock.readAhead;
    if (!ra.data)
        ra.data = std::make_unique<char[]>(Socket::READ_AHEAD_BYTES);
    ra.begin = ra.end = 0;
    boost::asio::async_read(
        sock.socket, boost::asio::buffer(ra.data.get(), Socket::READ_AHEAD_BYTES), boost::asio::transfer_at_least(count),
        boost::asio::bind_executor(executor, [&ra, dest, count, handler = std::move(handler)](const boost::system::error_code& ec,
                                                                                             std::size_t n) mutable {
            if (!ec) {
                std::memcpy(dest, ra.data.get(), count);
                ra.begin = count;
                ra.end = n;
            }
            handler(ec);
        }));
}

// Completions that are ready at once run on the caller's stack instead of taking a
// trip through the event loop (often to another thread). A pipeline chains such
// completions command after command, so each thread allows only MAX_DEPTH of them
// nested; beyond that the caller goes the asynchronous way.
class InlineBudget {
public:
    static constexpr int MAX_DEPTH = 32;

    static bool available() noexcept { return depth_ < MAX_DEPTH; }

    // Held while one inline completion runs.
    class Scope {
    public:
        Scope() noexcept { ++depth_; }
        ~Scope() { --depth_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    static inline thread_local int depth_ = 0;
};

} // namespace Ipc::detail
