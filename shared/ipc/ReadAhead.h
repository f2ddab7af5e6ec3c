#pragma once

#include "shared/ipc/Socket.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/read.hpp>

#include <algorithm>
#include <cstring>

namespace Ipc::detail {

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

// Reads the count bytes that the buffer did not hold (it is empty now), then calls
// handler(error_code) through the executor. Large reads go straight to dest; small
// ones read at least count bytes into the buffer and keep the rest.
template <class Executor, class Handler>
void readRemaining(Socket& sock, char* dest, std::size_t count, const Executor& executor, Handler handler)
{
    if (count >= Socket::READ_AHEAD_BYTES) {
        boost::asio::async_read(sock.socket, boost::asio::buffer(dest, count),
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

} // namespace Ipc::detail
