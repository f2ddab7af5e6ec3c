#pragma once

#include "shared/ipc/Clock.h"
#include "shared/ipc/Socket.h"

#include <boost/asio/strand.hpp>

#include <atomic>
#include <memory>

namespace Ipc {

// The server's side of one connection: the socket, the strand that serialises every
// completion of the connection, the time of its last activity and the information
// the server's processors attach to it.
class SvcSocket : public Socket {
public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

    SvcSocket(boost::asio::io_context& io, SecondsClock clock);
    // Deletes the connection information, then closes the socket.
    ~SvcSocket() override;

    std::unique_ptr<ConnInf>& connInf() override { return connInf_; }
    void touch() override { lastActivity_.store(clock_(), std::memory_order_relaxed); }
    std::int64_t lastActivity() const override { return lastActivity_.load(std::memory_order_relaxed); }

    Strand& strand() noexcept { return strand_; }

    // Where the stub reads the tag of the next request; only on the strand.
    std::uint8_t tagCell = 0;

private:
    SecondsClock clock_;
    std::atomic<std::int64_t> lastActivity_{0};
    std::unique_ptr<ConnInf> connInf_;
    Strand strand_;
};

} // namespace Ipc
