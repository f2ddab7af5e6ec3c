#pragma once

// A small command set for the transport tests: one JSON command whose request says
// how the test server should treat it, a server processor that does so, a client
// processor that records outcomes, and a stub serving them on 127.0.0.1.
#include "shared/ipc/JsonCmdBase.h"
#include "shared/ipc/PingPong.h"
#include "shared/ipc/SvcStub.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ipctest {

inline constexpr std::uint8_t ECHO_TAG = 10;
inline constexpr std::chrono::seconds WAIT_LIMIT{10};

// How the test server treats an EchoCmd.
enum class Mode { Echo, Hold, Throw, BadUtf8 };

// Request {"text": t, "mode": m}; response {"text": answer}.
class EchoCmd : public Ipc::JsonCmdBase {
public:
    EchoCmd(std::string text, Mode mode, std::shared_ptr<Ipc::CmdProcessorI> processor);

    const char* name() const override { return "Echo"; }
    void accept(Ipc::CmdProcessorI&) override {}
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    std::string text;
    Mode mode;
    std::string answer;
    bool failSerialize = false;
};

// Bounded waiting on a predicate over state guarded by one mutex.
class Waitable {
public:
    bool waitUntil(const std::function<bool()>& ready);

protected:
    void changed() { cv_.notify_all(); }
    std::mutex mutex_;

private:
    std::condition_variable cv_;
};

// The client's processor: records "<text>" for each reply and the error text for
// each failure, in the order they arrive.
class Recorder : public Ipc::CmdProcessorI, public Waitable {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    std::vector<std::string> events();
    bool waitForEvents(std::size_t count);

    std::atomic<bool> throwOnDispatch{false};
    std::vector<bool> pingsAlive;

private:
    std::vector<std::string> events_;
};

// The server's processor.
class ServerProcessor : public Ipc::CmdProcessorI, public Waitable {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    // Answers the held command at the index (any order); from the test thread.
    void release(std::size_t index);
    void releaseAll();
    bool waitForHeld(std::size_t count);
    std::size_t heldCount();
    std::vector<std::string> received();
    std::vector<std::string> errors();
    bool waitForErrors(std::size_t count);

    std::atomic<Ipc::SvcStub*> stub{nullptr};

private:
    std::vector<std::shared_ptr<Ipc::CmdI>> held_;
    std::vector<bool> released_;
    std::vector<std::string> received_;
    std::vector<std::string> errors_;
};

// A stub on 127.0.0.1-reachable port 0 serving pings and EchoCmd; records the tags.
class TestServer {
public:
    explicit TestServer(bool ipv4Only = true, std::uint32_t idleSecs = 600, Ipc::SecondsClock clock = Ipc::systemSeconds);
    ~TestServer() { stub.reset(); }
    std::uint16_t port() const { return stub->port(); }
    std::vector<std::uint8_t> tags();

    std::shared_ptr<ServerProcessor> processor = std::make_shared<ServerProcessor>();
    std::unique_ptr<Ipc::SvcStub> stub;

private:
    std::mutex tagMutex_;
    std::vector<std::uint8_t> tags_;
};

} // namespace ipctest
