/*
 * Sends a log archive as a JSON request followed by its raw bytes, and receives it the same way.
 * The sender's serializeReq announces the size and sendReqDone writes the bytes before it
 * completes the request. The receiver's deserializeReq checks the size and stores it in
 * announced_, then readReqDone reads that many bytes into logs_ before the base class goes on, so
 * these calls must keep that order.
 */
#include "servicelib/commands/SendLogs.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <algorithm>
#include <new>
#include <string>

namespace Ipc {
namespace {

constexpr const char* KEY_SIZE = "sz";
constexpr const char* KEY_ID = "id";

} // namespace

SendLogs::SendLogs(std::shared_ptr<CmdProcessorI> processor, LogBuffer logs, Cfg::Id userId)
    : ProgressCmdVLSvcBase(TAG, std::move(processor)), logs_(std::move(logs)), userId_(std::move(userId))
{
}

SendLogs::SendLogs(std::shared_ptr<CmdProcessorI> processor) : ProgressCmdVLSvcBase(TAG, std::move(processor)) {}

SendLogs::SendLogs(SendLogs&& other)
    : ProgressCmdVLSvcBase(other),
      logs_(std::move(other.logs_)),
      userId_(std::move(other.userId_)),
      announced_(other.announced_)
{
}

// Copies the base alone, so a clone has an empty archive and a default user id.
SendLogs::SendLogs(const SendLogs& other) : ProgressCmdVLSvcBase(other) {}

void SendLogs::setSizeLimit(std::uint64_t bytes) noexcept
{
    sizeLimit_ = std::min<std::uint64_t>(bytes, MAX_LOGS_SIZE);
}

void SendLogs::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

std::shared_ptr<ProgressCmdVLSvcBase> SendLogs::clone() const
{
    // The copy constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<SendLogs>(new SendLogs(*this));
}

json::Object SendLogs::serializeReq() const
{
    json::Object req;
    req[KEY_SIZE] = static_cast<unsigned long long>(logs_.size());
    // An invalid id is never sent; the service then reads the invalid id anyway.
    if (userId_.str().empty() || userId_.str().front() != Cfg::Id::CFG_ID_DELIM)
        req[KEY_ID] = userId_.str();
    return req;
}

void SendLogs::sendReqDone()
{
    if (logs_.size() == 0) {
        ProgressCmdVLSvcBase::sendReqDone();
        return;
    }
    // The captured pointer keeps the command, and with it the buffer being sent, alive until the
    // callback runs.
    auto self = shared_from_this();
    broker().sendRaw(self, logs_.data(), logs_.size(), [this, self] { ProgressCmdVLSvcBase::sendReqDone(); });
}

void SendLogs::deserializeReq(const json::Object& req)
{
    const std::int64_t size = req[KEY_SIZE].asInt();
    // Tested while still signed, since a size of -1 would turn into a huge count in the cast
    // below.
    if (size < 0 || size > MAX_LOGS_SIZE)
        throw json::Exc("Invalid log archive size " + std::to_string(size));
    if (static_cast<std::uint64_t>(size) > sizeLimit_)
        throw json::Exc("Client logs of " + std::to_string(size) + " bytes refused: the limit is " +
                        std::to_string(sizeLimit_) + " bytes");
    announced_ = static_cast<std::uint64_t>(size);
    userId_ = Cfg::Id(req[KEY_ID]);
}

void SendLogs::readReqDone()
{
    logs_.resize(0);
    auto self = shared_from_this();
    readLogChunks(0, [this, self] { ProgressCmdVLSvcBase::readReqDone(); });
}

void SendLogs::readLogChunks(std::uint64_t have, CmdBrokerI::Done done)
{
    if (have == announced_) {
        done();
        return;
    }
    // Doubles what has arrived, up to the announced size: 5 MiB is read to totals of 1, 2, 4 and 5
    // MiB, and 100 bytes in one read.
    const std::uint64_t capacity = std::min(announced_, std::max(FIRST_READ_CHUNK, 2 * have));
    try {
        logs_.resize(capacity);
    } catch (const std::bad_alloc&) {
        // Returns without running done, so the request is not completed with a partial archive.
        onTransferError("Failed to allocate " + std::to_string(capacity) + " bytes for a log archive of " +
                        std::to_string(announced_));
        return;
    }
    auto self = shared_from_this();
    // The address is taken after the resize, which may move the buffer, and the next resize waits
    // for this read's callback.
    broker().readRaw(self, logs_.data() + have, capacity - have,
                     [this, self, capacity, done = std::move(done)]() mutable {
                         readLogChunks(capacity, std::move(done));
                     });
}

} // namespace Ipc
