/*
 * Moves JSON commands over a connection as a length followed by compact JSON text, with a tag byte
 * in front of a request. Sending builds the whole frame in one buffer and passes it to the broker;
 * reading takes the length first, then the body in growing chunks, then parses it and hands it to
 * the command. The callbacks hold a shared pointer to the command, so it outlives the transfer.
 * Failures in building, sizing or parsing a body go to onTransferError.
 */
#include "shared/ipc/JsonCmdBase.h"

#include "shared/ipc/IpcLog.h"
#include "shared/ipc/Redact.h"

#include <algorithm>
#include <array>

namespace Ipc {
namespace {

// Bodies are read in chunks that start here and double with what has arrived, so a
// peer that announces a huge length and sends little makes us allocate little.
constexpr std::size_t FIRST_CHUNK = 64 * 1024;

} // namespace

JsonCmdBase::JsonCmdBase(unsigned char tag, std::shared_ptr<CmdProcessorI> processor)
    : CmdI(tag, std::move(processor))
{
}

JsonCmdBase::JsonCmdBase(const JsonCmdBase& other) : CmdI(other) {}

void JsonCmdBase::fillBuff(const json::Object& obj, bool withTag)
{
    // The buffer to send is the frame's head (the tag of a request, then the length)
    // followed by the text, so that the whole frame leaves in one write.
    const std::size_t head = (withTag ? wire::TAG_BYTES : 0) + wire::LENGTH_BYTES;
    // The bytes read earlier are freed before the new text is built, and lastRead_ makes body()
    // look at the text being sent.
    in_.release();
    lastRead_ = false;
    out_.assign(head, '\0');
    json::appendCompact(out_, obj);
    bodyOffset_ = head;
    length_ = out_.size() - bodyOffset_;
    if (withTag)
        out_[0] = static_cast<char>(tag());
    // The length is known only after the text is appended, so its bytes were reserved as zeros and
    // are filled in now; they end where the body begins, with or without a tag.
    wire::encodeLength(length_, reinterpret_cast<unsigned char*>(out_.data() + head - wire::LENGTH_BYTES));
}

void JsonCmdBase::sendBody(CmdBrokerI::Done done)
{
    auto self = shared_from_this();
    broker().sendRaw(self, out_.data(), out_.size(), std::move(done));
}

void JsonCmdBase::sendReq()
{
    json::Object obj;
    try {
        obj = serializeReq();
        fillBuff(obj, true);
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
        fillBuff(obj, false);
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
    broker().readRaw(self, lengthCell_.data(), lengthCell_.size(), [this, self, maxLength, sizeError, done = std::move(done)]() mutable {
        length_ = wire::decodeLength(lengthCell_.data());
        // Checked before any body memory is reserved; a length of 0 cannot be valid, since even an
        // empty object takes the two bytes {}.
        if (length_ == 0 || length_ > maxLength) {
            onTransferError(sizeError + std::to_string(length_));
            return;
        }
        // Swapping with an empty string gives up the sent text's memory, which clear would
        // normally keep; resize(0) below keeps the read buffer's block, so later messages of a
        // stream can reuse it.
        std::string().swap(out_);
        bodyOffset_ = 0;
        in_.resize(0);
        lastRead_ = true;
        readNextChunk(std::move(done));
    });
}

void JsonCmdBase::readNextChunk(CmdBrokerI::Done done)
{
    const std::size_t have = in_.size();
    if (have == length_) {
        done();
        return;
    }
    // A 200 KiB body is read as 64, 64 and 72 KiB: the chunk equals what has arrived, but is at
    // least FIRST_CHUNK and at most what is left.
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length_ - have, std::max(FIRST_CHUNK, have)));
    in_.resize(have + chunk);
    auto self = shared_from_this();
    // The address is taken after resize, which may move the block, and the next resize waits until
    // this read has finished.
    broker().readRaw(self, in_.data() + have, chunk, [this, self, done = std::move(done)]() mutable {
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
        const json::Object obj = json::strToObject(in_.data(), in_.size());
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
        const json::Object obj = json::strToObject(in_.data(), in_.size());
        if (g_LogVerbose)
            detail::trace("Ipc cmd ", name(), " read response contents ", redactedPrefix(obj, RESP_TRACE_BYTES));
        deserializeResp(obj);
    } catch (const std::exception& e) {
        onTransferError(std::string("Failed to deserialize response - ") + e.what());
        return;
    }
    // A progress stream dispatches its messages from readRespDone and rethrows json::Exc, so a
    // message its visit cannot read ends here as a failed response.
    try {
        readRespDone();
    } catch (const json::Exc& e) {
        onTransferError(std::string("Failed to deserialize response - ") + e.what());
    }
}

// The end of a request completes one direction only; the end of the response, in sendRespDone and
// readRespDone, reports the whole command as done.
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
