#pragma once

#include "servicelib/cfg/CfgId.h"
#include "servicelib/commands/CmdVLSvcBase.h"
#include "shared/foundation/MemBuffer.h"
#include "shared/ipc/ProgressCmdsBase.h"

#include <cstdint>
#include <memory>

namespace Ipc {

// The base of the service commands that answer with a progress stream.
using ProgressCmdVLSvcBase = ProgressCmdsBase<CmdVLSvcBase>;

// Sends the desktop program's zipped logs to the service, which adds its own and
// uploads both, reporting each step as a progress message.
//
// Request {"sz": byte count (always, required), "id": user id text (left out when the
// text begins with '/')}, followed on the connection by exactly "sz" raw bytes of the
// archive. A receiver refuses a count outside 0 ... its limit (MAX_LOGS_SIZE unless set
// lower) before it reads or allocates anything, and grows its buffer as the bytes
// arrive, so a peer that announces much and sends little makes it allocate little. The
// command reaches the service's processor only once the bytes are in.
class SendLogs : public ProgressCmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 34;
    static constexpr std::int64_t MAX_LOGS_SIZE = 0x40000000;
    static constexpr std::uint64_t FIRST_READ_CHUNK = 1024 * 1024;

    using LogBuffer = MemBuffer<0>;

    SendLogs(std::shared_ptr<CmdProcessorI> processor, LogBuffer logs, Cfg::Id userId);
    explicit SendLogs(std::shared_ptr<CmdProcessorI> processor);
    // The progress queue is shared with the source, as by a copy.
    SendLogs(SendLogs&& other);

    const char* name() const override { return "Send Logs"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void sendReqDone() override;
    void deserializeReq(const json::Object& req) override;
    void readReqDone() override;
    // Shares the stream; carries neither the archive nor the user id.
    std::shared_ptr<ProgressCmdVLSvcBase> clone() const override;

    // The largest archive a receiver accepts, at most MAX_LOGS_SIZE.
    void setSizeLimit(std::uint64_t bytes) noexcept;

    const LogBuffer& reqDta() const noexcept { return logs_; }
    const Cfg::Id& userId() const noexcept { return userId_; }

private:
    SendLogs(const SendLogs& other);

    // Reads the announced bytes into logs_ in chunks that double, then runs done.
    void readLogChunks(std::uint64_t have, CmdBrokerI::Done done);

    LogBuffer logs_;
    Cfg::Id userId_;
    // The byte count of the request just read, until the bytes are in.
    std::uint64_t announced_ = 0;
    std::uint64_t sizeLimit_ = MAX_LOGS_SIZE;
};

} // namespace Ipc
