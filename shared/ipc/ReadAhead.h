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

// As TransferAll, for a large read: readiness is reported only once a good part of
// what is still missing has arrived, not for every segment (each report costs a
// worker's wake-up). The socket's low-water mark follows the missing count; the
// caller sets it back to 1 when the read ends.
class TransferAllAwaitingMuch {
public:
    static constexpr std::size_t LOW_WATERMARK_MAX = 512 * 1024;

    TransferAllAwaitingMuch(Socket& sock, std::size_t count) : sock_(&sock), count_(count) {}
    std::size_t operator()(const boost::system::error_code& ec, std::size_t transferred) const
    {
        if (ec || transferred >= count_)
            return 0;
        const std::size_t missing = count_ - transferred;
        boost::system::error_code ignored;
        sock_->socket.set_option(
            boost::asio::socket_base::receive_low_watermark(static_cast<int>(std::min(missing, LOW_WATERMARK_MAX))), ignored);
        return std::numeric_limits<std::size_t>::max();
    }

private:
    Socket* sock_;
    std::size_t count_;
};

// A small read that found the socket empty: waits for readiness and then takes what
// the socket holds into the read-ahead buffer, until at least count bytes arrived. The
// receive that just failed is not tried again before the wait (asio's own reads would
// try it once more, a system call per request for nothing).
template <class Executor, class Handler>
class AwaitSmallRead {
public:
    AwaitSmallRead(Socket& sock, char* dest, std::size_t count, const Executor& executor, Handler handler)
        : sock_(&sock), dest_(dest), count_(count), executor_(executor), handler_(std::move(handler))
    {
    }
    void start()
    {
        Socket& sock = *sock_;
        Executor executor = executor_;
        sock.socket.async_wait(boost::asio::socket_base::wait_read, boost::asio::bind_executor(executor, std::move(*this)));
    }
    void operator()(const boost::system::error_code& ec)
    {
        if (ec) {
            handler_(ec);
            return;
        }
        Socket::ReadAhead& ra = sock_->readAhead;
        boost::system::error_code readError;
        while (got_ < count_) {
            const std::size_t n =
                sock_->socket.read_some(boost::asio::buffer(ra.data.get() + got_, Socket::READ_AHEAD_BYTES - got_), readError);
            if (readError)
                break;
            got_ += n;
        }
        if (got_ >= count_) {
            std::memcpy(dest_, ra.data.get(), count_);
            ra.begin = count_;
            ra.end = got_;
            handler_(boost::system::error_code());
        } else if (readError == boost::asio::error::would_block || readError == boost::asio::error::try_again) {
            start();
        } else {
            handler_(readError);
        }
    }

private:
    Socket* sock_;
    char* dest_;
    std::size_t count_;
    std::size_t got_ = 0;
    Executor executor_;
    Handler handler_;
};

// Reads the count bytes that the buffer did not hold (it is empty now), then calls
// handler(error_code) through the executor. Large reads go straight to dest; small
// ones read at least count bytes into the buffer and keep the rest.
template <class Executor, class Handler>
void readRemaining(Socket& sock, char* dest, std::size_t count, const Executor& executor, Handler handler)
{
    if (count >= Socket::READ_AHEAD_BYTES) {
        boost::asio::async_read(sock.socket, boost::asio::buffer(dest, count), TransferAllAwaitingMuch(sock, count),
                                boost::asio::bind_executor(executor, [&sock, handler = std::move(handler)](
                                                                         const boost::system::error_code& ec, std::size_t) mutable {
                                    boost::system::error_code ignored;
                                    sock.socket.set_option(boost::asio::socket_base::receive_low_watermark(1), ignored);
                                    handler(ec);
                                }));
        return;
    }
    Socket::ReadAhead& ra = sock.readAhead;
    if (!ra.data)
        ra.data = std::make_unique<char[]>(Socket::READ_AHEAD_BYTES);
    ra.begin = ra.end = 0;
    if (sock.socket.non_blocking()) {
        AwaitSmallRead<Executor, Handler>(sock, dest, count, executor, std::move(handler)).start();
        return;
    }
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
