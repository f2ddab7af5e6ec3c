/*
 * Runs a real command server whose answers come from a test's function. The factory makes a
 * command for each tag, and the processor passes the received command to the handler, records the
 * request, then sends the response or ends the connection. The list of requests is shared by the
 * server's workers and the test's thread under the processor's mutex.
 */
#include "tests/support/svcstub/ScriptedStub.h"

#include "shared/ipc/JsonCmdBase.h"
#include "shared/ipc/PingPong.h"
#include "shared/ipc/Socket.h"
#include "shared/ipc/WireFormat.h"
#include "tests/support/svcstub/TestWait.h"

#include <atomic>

namespace vltest {

class ScriptedStub::Processor : public Ipc::CmdProcessorI {
public:
    explicit Processor(Handler handler) : handler_(std::move(handler)) {}

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override
    {
        Request request{cmd->tag(), cmd->socket().connNumber(), {}};
        // Taken before the handler runs, since the handler may change the command.
        if (auto* json = dynamic_cast<Ipc::JsonCmdBase*>(cmd.get()))
            request.json = json::Value(json->serializeReq()).dump();
        Action action = Action::Answer;
        try {
            action = handler_(*cmd);
        } catch (const std::exception&) {
            // A handler that throws a std::exception counts as a drop, and its request is still
            // recorded.
            action = Action::Drop;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Recorded before the answer leaves, so a client that has its response finds the
            // request already listed.
            requests.push_back(std::move(request));
        }
        if (action == Action::Answer)
            stub.load()->onRespReady(cmd);
        else
            cmd->onTransferError("Closed by the test server");
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override { return true; }

    std::atomic<Ipc::SvcStub*> stub{nullptr};
    mutable std::mutex mutex;
    std::vector<Request> requests;

private:
    Handler handler_;
};

ScriptedStub::ScriptedStub(Factory factory, Handler handler)
    : processor_(std::make_shared<Processor>(std::move(handler)))
{
    std::weak_ptr<Processor> weak = processor_;
    auto makeCmd = [weak, factory = std::move(factory)](std::uint8_t tag) -> std::shared_ptr<Ipc::CmdI> {
        if (tag == Ipc::wire::PING_TAG)
            return std::make_shared<Ipc::PingPong>();
        auto processor = weak.lock();
        return processor ? factory(tag, processor) : nullptr;
    };
    stub_ = std::make_unique<Ipc::SvcStub>(0, true, std::move(makeCmd), 600);
    // Set before start(): a request may reach dispatch as soon as the server runs, and dispatch
    // answers through this pointer.
    processor_->stub = stub_.get();
    stub_->start();
}

ScriptedStub::~ScriptedStub() { stub_.reset(); }

std::vector<ScriptedStub::Request> ScriptedStub::requests() const
{
    std::lock_guard<std::mutex> lock(processor_->mutex);
    return processor_->requests;
}

bool ScriptedStub::waitForRequests(std::size_t count) const
{
    return eventually([&] { return requests().size() >= count; });
}

} // namespace vltest
