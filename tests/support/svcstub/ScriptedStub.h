#pragma once

#include "shared/ipc/CmdI.h"
#include "shared/ipc/SvcStub.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vltest {

// A command server on a free port, for client tests that connect to 127.0.0.1. Each
// request is made by the factory and handed to the handler, which fills the response
// and says what happens next. Pings are answered by the transport.
class ScriptedStub {
public:
    enum class Action {
        Answer, // send the response
        Drop,   // close the connection without a response
    };
    // Makes the empty command for a tag (null: the tag is not served and the connection
    // is closed); the command must hold the given processor.
    using Factory = std::function<std::shared_ptr<Ipc::CmdI>(std::uint8_t tag, std::shared_ptr<Ipc::CmdProcessorI>)>;
    // Runs on a worker thread of the server.
    using Handler = std::function<Action(Ipc::CmdI& cmd)>;

    struct Request {
        std::uint8_t tag;
        std::uint64_t connection; // the transport's connection number
        std::string json;         // the request as the server read it
    };

    ScriptedStub(Factory factory, Handler handler);
    ~ScriptedStub();

    std::uint16_t port() const { return stub_->port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    std::vector<Request> requests() const;
    // Waits (bounded) until at least count requests were handled.
    bool waitForRequests(std::size_t count) const;

private:
    class Processor;
    std::shared_ptr<Processor> processor_;
    std::unique_ptr<Ipc::SvcStub> stub_;
};

} // namespace vltest
