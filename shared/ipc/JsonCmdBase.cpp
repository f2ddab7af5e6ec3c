#include "shared/ipc/JsonCmdBase.h"

#include "shared/ipc/IpcLog.h"
#include "shared/ipc/Redact.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace Ipc {
namespace {

using LengthCell = std::array<unsigned char, wire::LENGTH_BYTES>;

// Bodies are read in chunks that start here and double with what has arrived, so a
// peer that announces a huge length and sends little makes us allocate little.
constexpr std::size_t FIRST_CHUNK = 64 * 1024;

} // namespace

JsonCmdBase::JsonCmdBase(unsigned char tag, std::shared_ptr<CmdProcessorI> processor)
    : CmdI(tag, std::move(processor))
{
}

JsonCmdBase::JsonCmdBase(const JsonCmdBase& other) : CmdI(other) {}

void JsonCmdBase::fillBuff(const json::Object& obj)
{
    // The buffer to send is the length cell followed by the text, so that both leave
    // in one write.
    std::ostringstream os;
    const LengthCell placeholder{};
    os.write(reinterpret_cast<const char*>(placeholder.data()), static_cast<std::streamsize>(placeholder.size()));
    os << obj;
    body_ = std::move(os).str();
    bodyOffset_ = wire::LENGTH_BYTES;
    length_ = body_.size() - bodyOffset_;
    wire::encodeLength(length_, reinterpret_cast<unsigned char*>(body_.data()));
}

void JsonCmdBase::sendBody(CmdBrokerI::Done done)
{
    auto self = shared_from_this();
    broker().sendRaw(self, body_.data(), body_.size(), std::move(done));
}

void JsonCmdBase::sendReq()
{
    json::Object obj;
    try {
        obj = serializeReq();
        fillBuff(obj);
    } catch (const std::exception& e) {
        onTransferError(std::string("Failed to serialize request - ") + e.what());
        return;
    }
    if (g_LogVerbose)
        detail::trace("Ipc cmd ", name(), " sending request contents ", redactedPrefix(obj, REQ_TRACE_BYTES));
    auto self = shared_from_this();
    sendBody([this, self] { sendReqDone(); });
}

void JsonCmdBase::sendResp()
{
    json::Object obj;
    try {
        obj = serializeResp();
        fillBuff(obj);
    } catch (const std::exception& e) {
        onTransferError(std::string("Failed to serialize response - ") + e.what());
        return;
    }
    if (g_LogVerbose)
        detail::trace("Ipc cmd ", name(), " sending response contents ", redactedPrefix(obj, RESP_TRACE_BYTES));
    auto self = shared_from_this();
    sendBody([this, self] { sendRespDone(); });
}

void JsonCmdBase::readBody(std::uint64_t maxLength, const char* sizeError, CmdBrokerI::Done done)
{
    auto self = shared_from_this();
    auto cell = std::make_shared<LengthCell>();
    broker().readRaw(self, cell->data(), cell->size(), [this, self, cell, maxLength, sizeError, done = std::move(done)]() mutable {
        length_ = wire::decodeLength(cell->data());
        if (length_ == 0 || length_ > maxLength) {
            onTransferError(sizeError + std::to_string(length_));
            return;
        }
        body_.clear();
        bodyOffset_ = 0;
        readNextChunk(std::move(done));
    });
}

void JsonCmdBase::readNextChunk(CmdBrokerI::Done done)
{
    const std::size_t have = body_.size();
    if (have == length_) {
        done();
        return;
    }
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length_ - have, std::max(FIRST_CHUNK, have)));
    body_.resize(have + chunk);
    auto self = shared_from_this();
    broker().readRaw(self, body_.data() + have, chunk, [this, self, done = std::move(done)]() mutable {
        readNextChunk(std::move(done));
    });
}

void JsonCmdBase::readReq()
{
    auto self = shared_from_this();
    readBody(wire::MAX_REQUEST_BODY, "Invalid json request size", [this, self] { takeRequest(); });
}

void JsonCmdBase::readResp()
{
    auto self = shared_from_this();
    readBody(wire::MAX_RESPONSE_BODY, "Invalid json response size ", [this, self] { takeResponse(); });
}

void JsonCmdBase::takeRequest()
{
    try {
        const json::Object obj = json::strToObject(body_.data(), body_.size());
        if (g_LogVerbose)
            detail::trace("Ipc cmd ", name(), " read request contents ", redactedPrefix(obj, REQ_TRACE_BYTES));
        deserializeReq(obj);
    } catch (const std::exception& e) {
        // Whatever the peer's bytes make a command throw fails that command only.
        onTransferError(std::string("Failed to deserialize request - ") + e.what());
        return;
    }
    try {
        readReqDone();
    } catch (const json::Exc& e) {
        onTransferError(std::string("Failed to deserialize request - ") + e.what());
    }
}

void JsonCmdBase::takeResponse()
{
    try {
        const json::Object obj = json::strToObject(body_.data(), body_.size());
        if (g_LogVerbose)
            detail::trace("Ipc cmd ", name(), " read response contents ", redactedPrefix(obj, RESP_TRACE_BYTES));
        deserializeResp(obj);
    } catch (const std::exception& e) {
        onTransferError(std::string("Failed to deserialize response - ") + e.what());
        return;
    }
    try {
        readRespDone();
    } catch (const json::Exc& e) {
        onTransferError(std::string("Failed to deserialize response - ") + e.what());
    }
}

void JsonCmdBase::sendReqDone()
{
    auto self = shared_from_this();
    broker().onOneDirectionDone(self);
}

void JsonCmdBase::readReqDone()
{
    auto self = shared_from_this();
    broker().onOneDirectionDone(self);
}

void JsonCmdBase::sendRespDone()
{
    auto self = shared_from_this();
    broker().onDone(self);
}

void JsonCmdBase::readRespDone()
{
    auto self = shared_from_this();
    broker().onDone(self);
}

} // namespace Ipc
