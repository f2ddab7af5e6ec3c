#pragma once

#include "shared/foundation/Json.h"
#include "shared/ipc/CmdI.h"
#include "shared/ipc/GrowingBytes.h"

#include <array>
#include <string>
#include <string_view>

namespace Ipc {

// The base of every JSON command. A concrete command supplies name(), accept(), the
// (de)serialisers it needs and, where it needs another deadline, reqTimeoutId().
//
// The body buffer holds what was last written or read: the request text, then the
// response text. Readers refuse lengths of 0 and over wire::MAX_REQUEST_BODY
// (request) or wire::MAX_RESPONSE_BODY (response), and grow the buffer as the bytes
// arrive rather than trusting the announced length with one allocation.
//
// Failure texts given to onTransferError:
//   "Invalid json request size<n>", "Invalid json response size <n>",
//   "Failed to deserialize request - <what>", "Failed to deserialize response - <what>",
//   "Failed to serialize request - <what>", "Failed to serialize response - <what>".
class JsonCmdBase : public CmdI {
public:
    static constexpr const char* FIELD_REQ = "req";
    static constexpr const char* FIELD_RESP = "resp";

    // Trace lines show at most this many bytes of a (redacted) body.
    static constexpr std::size_t REQ_TRACE_BYTES = 66;
    static constexpr std::size_t RESP_TRACE_BYTES = 666;

    void sendReq() override;
    void readReq() override;
    void sendResp() override;
    void readResp() override;

    virtual json::Object serializeReq() const { return json::Object(); }
    virtual void sendReqDone();
    virtual void deserializeReq(const json::Object&) {}
    virtual void readReqDone();
    virtual json::Object serializeResp() const { return json::Object(); }
    virtual void sendRespDone();
    virtual void deserializeResp(const json::Object&) {}
    virtual void readRespDone();

    // The raw body bytes last written or read.
    std::string_view body() const noexcept
    {
        return lastRead_ ? std::string_view(in_.data(), in_.size()) : std::string_view(out_).substr(bodyOffset_);
    }

protected:
    JsonCmdBase(unsigned char tag, std::shared_ptr<CmdProcessorI> processor);
    // Copies the CmdI part; the copy starts with an empty buffer.
    JsonCmdBase(const JsonCmdBase& other);

private:
    // withTag: a request, whose frame starts with the tag byte.
    void fillBuff(const json::Object& obj, bool withTag);
    void sendBody(CmdBrokerI::Done done);
    void readBody(std::uint64_t maxLength, const char* sizeError, CmdBrokerI::Done done);
    void readNextChunk(CmdBrokerI::Done done);
    void takeRequest();
    void takeResponse();

    // Written: the frame's head and the body (bodyOffset_ past the head).
    std::string out_;
    std::size_t bodyOffset_ = 0;
    // Read: the body alone.
    GrowingBytes in_;
    bool lastRead_ = false;
    std::uint64_t length_ = 0;
    std::array<unsigned char, wire::LENGTH_BYTES> lengthCell_{};
};

} // namespace Ipc
