#pragma once

#include "shared/foundation/Json.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/strand.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Ipc {

// Where a discovery endpoint listens and sends. The defaults are the discovery's own:
// the family's group, port 45677, the default interface.
struct DiscoveryOptions {
    std::string group;  // empty: DiscoveryBase::MULTICAST_ADDR_IP4 or MULTICAST_ADDR_IP6
    std::uint16_t port = 45677;
    // IPv4: the interface to join and send on; unspecified: the default one.
    boost::asio::ip::address_v4 ipv4Interface;
    // IPv6: the interface index to join and send on; 0: the group's scope.
    unsigned ipv6InterfaceIndex = 0;
};

// One UDP multicast endpoint of the service discovery: a socket bound to the discovery
// port and joined to the family's group. Datagrams are the JSON text of one object;
// everything sent goes to the group, never to a single host.
//
// Every operation runs on one strand (shared by the endpoints of one client, so their
// handlers never overlap) on the caller's event loop. No operation throws: setup, send
// and receive failures are log lines. After close() has returned no callback starts,
// and a callback running on another thread has finished; send and recv then do
// nothing. close() may be called from inside a callback.
class DiscoveryBase {
public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    using Callback = std::function<void(const json::Object&)>;

    static constexpr std::uint16_t PORT = 45677;
    static constexpr const char* MULTICAST_ADDR_IP4 = "239.4.5.6";
    static constexpr const char* MULTICAST_ADDR_IP6 = "ff45:6:45:6:45:6:45:6";
    static constexpr std::size_t MAX_RCV_LENGTH = 1024;
    static constexpr const char* REQ_FIELD_NAME = "#req";
    static constexpr const char* SVC_HOST_FLD_NAME = "host";
    static constexpr const char* SVC_PORT_FLD_NAME = "port";

    using Options = DiscoveryOptions;

    DiscoveryBase(boost::asio::io_context& io, bool ipv4, const Options& options = Options());
    DiscoveryBase(Strand strand, bool ipv4, const Options& options = Options());
    // Closes; the socket and the timer are freed once their last handler has run.
    virtual ~DiscoveryBase();

    DiscoveryBase(const DiscoveryBase&) = delete;
    DiscoveryBase& operator=(const DiscoveryBase&) = delete;

    // The socket was opened (its bind or group join may still have failed) and the
    // endpoint is not closed.
    bool isOpen() const noexcept;
    // Sends the object's JSON text to the group.
    void send(const json::Object& msg);
    // Stores the callback and arms one receive (unless one is armed already); the
    // callback gets the next datagram parsed into an object. To receive again, call
    // recv again, usually from inside the callback. A datagram that is not one JSON
    // object of at most MAX_RCV_LENGTH bytes is logged and skipped: the receive stays
    // armed for the next one.
    void recv(Callback callback);
    // The same, and (re)starts the time limit: when it expires the callback gets the
    // empty object and a pending receive is cancelled. Only the next recv with a limit
    // or close stops the timer, not an arriving datagram.
    void recv(Callback callback, boost::posix_time::time_duration limit);
    // Final. Pending operations end without calling anything.
    void close();

    // {"#req": true}.
    static json::Object makeReq();
    static bool isReq(const json::Object& msg);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Ipc
