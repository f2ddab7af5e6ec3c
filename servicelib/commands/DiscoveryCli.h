#pragma once

#include "servicelib/commands/DiscoveryBase.h"
#include "shared/ipc/CmdI.h"

#include <memory>

namespace Ipc {

struct DiscoveryCliOptions {
    DiscoveryOptions ipv6;
    DiscoveryOptions ipv4;
};

// Finds the service on the local network: asks on IPv6 and IPv4 at once and hands the
// processor exactly one GuiFwd (tag 28), carrying the first answer from either family,
// or the empty object when an endpoint waited REPLY_LIMIT without one. A request seen
// on an endpoint (the client's own, looped back, or another client's) restarts that
// endpoint's limit. The processor is called on a thread of the event loop; a client
// cannot be restarted.
class DiscoveryCli {
public:
    static constexpr long REPLY_LIMIT_MS = 2000;

    using Options = DiscoveryCliOptions;

    DiscoveryCli(std::shared_ptr<CmdProcessorI> processor, boost::asio::io_context& io,
                 const Options& options = Options());
    // Closes both endpoints (no GuiFwd after it returns) and releases the processor.
    ~DiscoveryCli();

    DiscoveryCli(const DiscoveryCli&) = delete;
    DiscoveryCli& operator=(const DiscoveryCli&) = delete;

    // Arms each endpoint's receive with the limit and sends the request, IPv6 first.
    void start();

private:
    void ask(DiscoveryBase& endpoint);
    void onMessage(DiscoveryBase& endpoint, const json::Object& msg);

    // Both endpoints run on this one strand, so their callbacks never overlap and the
    // processor (touched only there and in the destructor) needs no lock of its own.
    DiscoveryBase::Strand strand_;
    DiscoveryBase ipv6_;
    DiscoveryBase ipv4_;
    std::shared_ptr<CmdProcessorI> processor_;
};

} // namespace Ipc
