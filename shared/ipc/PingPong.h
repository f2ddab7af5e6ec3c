#pragma once

#include "shared/ipc/CmdI.h"

namespace Ipc {

// The keep-alive ping (tag 1): the request is the tag alone, the answer one byte.
// A wrong answer byte does not fail the exchange; connIsAlive() tells it.
class PingPong : public CmdI {
public:
    // Without processor: the proxy's own probe, and what servers build for tag 1.
    PingPong();
    // With a processor that wants the outcome dispatched (also on failure, with
    // connIsAlive() false, instead of errorInTransit).
    explicit PingPong(std::shared_ptr<CmdProcessorI> processor);
    PingPong(const PingPong& other);

    const char* name() const override { return "Ping"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::Ping; }
    void onTransferError(std::string reason) override;
    void sendResp() override;
    void readResp() override;
    void accept(CmdProcessorI& processor) override { processor.visit(*this); }
    bool sendNextReqAfterDone() const override { return true; }

    bool connIsAlive() const noexcept { return response_ == wire::PING_ALIVE; }

private:
    std::uint8_t response_ = 0;
};

} // namespace Ipc
