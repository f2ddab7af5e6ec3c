#include "service/core/DiscoverySvc.h"

#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

namespace Ipc {

DiscoverySvc::DiscoverySvc(boost::asio::io_context& io, bool ipv4, std::uint16_t ipcPort,
                           const DiscoveryOptions& options)
    : DiscoveryBase(io, ipv4, options), ipcPort_(ipcPort)
{
    {
        // The discovery socket's own port: clients find the command port in the answer.
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "Discovery listening on UDPv" << (ipv4 ? "4" : "6") << ":" << options.port << std::endl;
    }
    callRcv();
}

DiscoverySvc::~DiscoverySvc() { close(); }

void DiscoverySvc::callRcv()
{
    // The callback runs on the base's strand only while this object is alive: the
    // base's close (in its destructor) waits for a running callback and stops new ones.
    recv([this](const json::Object& msg) {
        if (isReq(msg))
            send(json::Object{{SVC_HOST_FLD_NAME, Platform::inst().fullHostName()}, {SVC_PORT_FLD_NAME, ipcPort_}});
        callRcv();
    });
}

} // namespace Ipc
