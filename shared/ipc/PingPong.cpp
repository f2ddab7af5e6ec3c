/*
 * Carries the answer half of the ping exchange through the broker and reports its end there. A
 * received byte of any value completes the exchange, and connIsAlive judges it afterwards; a
 * failed transfer reaches the processor through dispatch too, so one visit can handle both
 * outcomes.
 */
#include "shared/ipc/PingPong.h"

#include "shared/ipc/IpcLog.h"

namespace Ipc {

PingPong::PingPong() : CmdI(wire::PING_TAG, nullptr) {}

PingPong::PingPong(std::shared_ptr<CmdProcessorI> processor) : CmdI(wire::PING_TAG, std::move(processor)) {}

PingPong::PingPong(const PingPong& other) : CmdI(other), response_(other.response_) {}

void PingPong::sendResp()
{
    auto self = shared_from_this();
    // The write may finish after this function returns, so the byte lives on the heap and the
    // callback holds it until then.
    auto cell = std::make_shared<std::uint8_t>(tag());
    broker().sendRaw(self, cell.get(), 1, [this, self, cell] { broker().onDone(self); });
}

void PingPong::readResp()
{
    auto self = shared_from_this();
    broker().readRaw(self, &response_, 1, [this, self] {
        if (connIsAlive())
            detail::trace("Ipc ", name(), " request ", "ok - connection is alive");
        else
            detail::trace("Ipc ", name(), " request ", " received invalid svc response");
        broker().onDone(self);
    });
}

void PingPong::onTransferError(std::string reason)
{
    auto self = shared_from_this();
    detail::trace("Ipc Ping connection error! ", reason);
    // The broker may take the failure over first; otherwise markFailed must succeed before anyone
    // is told, and the broker hears of it before the processor.
    if (canTransmit() && broker().deferTransferError(self, reason))
        return;
    if (!canTransmit() || !markFailed()) {
        detail::trace("Ipc Ping ended with transfer failure, but no broker is available to notify (probably connection was reset). ");
        return;
    }
    try {
        broker().onError(self);
        if (hasProcessor())
            processor()->dispatch(self);
    } catch (const std::exception& e) {
        detail::logLine(LogPriority::Error, "Exception while reporting transfer error. ", e.what());
    } catch (...) {
        detail::logLine(LogPriority::Error, "Exception while reporting transfer error. unknown exception");
    }
}

} // namespace Ipc
