/*
 * Runs one question over two endpoints: the first message that is not a request, be it an answer
 * or a time-out's empty object, closes both and goes to the processor.
 */
#include "servicelib/commands/DiscoveryCli.h"

#include "servicelib/commands/ServiceCmds.h"

namespace Ipc {

DiscoveryCli::DiscoveryCli(std::shared_ptr<CmdProcessorI> processor, boost::asio::io_context& io,
                           const Options& options)
    : strand_(boost::asio::make_strand(io)),
      ipv6_(strand_, false, options.ipv6),
      ipv4_(strand_, true, options.ipv4),
      processor_(std::move(processor))
{
}

DiscoveryCli::~DiscoveryCli()
{
    // Closing waits out a running callback, which may be using processor_, so the reset must come
    // last.
    ipv6_.close();
    ipv4_.close();
    processor_.reset();
}

void DiscoveryCli::start()
{
    ask(ipv6_);
    ask(ipv4_);
}

void DiscoveryCli::ask(DiscoveryBase& endpoint)
{
    endpoint.recv([this, &endpoint](const json::Object& msg) { onMessage(endpoint, msg); },
                  boost::posix_time::milliseconds(REPLY_LIMIT_MS));
    endpoint.send(DiscoveryBase::makeReq());
}

void DiscoveryCli::onMessage(DiscoveryBase& endpoint, const json::Object& msg)
{
    if (DiscoveryBase::isReq(msg)) {
        // A receive delivers one message only, so it is armed again after a request.
        endpoint.recv([this, &endpoint](const json::Object& m) { onMessage(endpoint, m); },
                      boost::posix_time::milliseconds(REPLY_LIMIT_MS));
        return;
    }
    if (!processor_)
        return;
    ipv6_.close();
    ipv4_.close();
    // The move empties the member, and the local keeps the processor alive throughout dispatch.
    auto processor = std::move(processor_);
    processor->dispatch(std::make_shared<GuiFwd>(processor, msg));
}

} // namespace Ipc
