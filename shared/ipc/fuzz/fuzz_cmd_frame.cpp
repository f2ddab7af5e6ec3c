// Reads arbitrary bytes as the framed body of a request or a response (the first byte
// chooses which) through the command's own reader. The bytes come from a broker that
// serves them from memory, so no socket or event loop takes part and every run is
// deterministic. A frame is either refused (a transfer error) or read whole: its body
// is exactly the announced length and parses as a JSON object. What parsed also goes
// through the credential redaction of the trace lines.
#include "shared/ipc/JsonCmdBase.h"
#include "shared/ipc/Redact.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

class MemoryBroker : public Ipc::CmdBrokerI {
public:
    MemoryBroker(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    void onError(const std::shared_ptr<Ipc::CmdI>&) override { ++errors; }
    void onOneDirectionDone(const std::shared_ptr<Ipc::CmdI>&) override { ++finished; }
    void onDone(const std::shared_ptr<Ipc::CmdI>&) override { ++finished; }
    void sendRaw(const std::shared_ptr<Ipc::CmdI>&, const void*, std::size_t, Done done) override { done(); }

    // A peer that closes early: fewer bytes than asked fail the command, as a broken
    // connection does.
    void readRaw(const std::shared_ptr<Ipc::CmdI>& cmd, void* out, std::size_t count, Done done) override
    {
        if (count > left_) {
            cmd->onTransferError("connection closed");
            return;
        }
        std::memcpy(out, data_, count);
        data_ += count;
        left_ -= count;
        done();
    }

    int errors = 0;
    int finished = 0;

private:
    const std::uint8_t* data_;
    std::size_t left_;
};

class FrameCmd : public Ipc::JsonCmdBase {
public:
    FrameCmd() : JsonCmdBase(200, nullptr) {}
    const char* name() const override { return "FrameCmd"; }
    void accept(Ipc::CmdProcessorI&) override {}
    void deserializeReq(const json::Object& obj) override { take(obj); }
    void deserializeResp(const json::Object& obj) override { take(obj); }

    bool parsed = false;

private:
    void take(const json::Object& obj)
    {
        parsed = true;
        Ipc::redactedPrefix(obj, REQ_TRACE_BYTES);
        Ipc::redactedPrefix(obj, static_cast<std::size_t>(-1));
    }
};

std::uint64_t announcedLength(const std::uint8_t* frame, std::size_t size)
{
    if (size < Ipc::wire::LENGTH_BYTES)
        return 0;
    return Ipc::wire::decodeLength(frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool response = (data[0] & 1) != 0;
    const std::uint8_t* frame = data + 1;
    const std::size_t frameSize = size - 1;

    MemoryBroker broker(frame, frameSize);
    auto cmd = std::make_shared<FrameCmd>();
    cmd->init4Transfer(nullptr, broker);
    if (response)
        cmd->readResp();
    else
        cmd->readReq();

    // Exactly one outcome per frame.
    if (broker.errors + broker.finished != 1)
        std::abort();
    if (broker.finished == 1) {
        if (!cmd->parsed || cmd->body().size() != announcedLength(frame, frameSize))
            std::abort();
        const std::uint64_t max = response ? Ipc::wire::MAX_RESPONSE_BODY : Ipc::wire::MAX_REQUEST_BODY;
        if (cmd->body().empty() || cmd->body().size() > max)
            std::abort();
    }
    cmd->uninitTransfer();
    return 0;
}
