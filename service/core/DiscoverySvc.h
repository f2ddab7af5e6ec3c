#pragma once

#include "servicelib/commands/DiscoveryBase.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>

namespace Ipc {

// The service's side of the discovery: answers every discovery request on the group
// with this computer's host name and the port of the command server. Runs on the
// command server's event loop; one receive is armed at a time.
class DiscoverySvc : public DiscoveryBase {
public:
    // Opens the discovery socket (failures are logged by the base and leave it closed
    // or deaf), logs the listening line and arms the first receive.
    DiscoverySvc(boost::asio::io_context& io, bool ipv4, std::uint16_t ipcPort,
                 const DiscoveryOptions& options = DiscoveryOptions());
    // Closes first, so that no answer can start while the object goes away.
    ~DiscoverySvc() override;

    // Arms one receive that answers a request and arms the next.
    void callRcv();

private:
    std::uint16_t ipcPort_;
};

} // namespace Ipc
