/*
 * Carries a request from the test's client to the server and its outcome back, so that a test can
 * steer both ends. The mode travels inside the request; ServerProcessor reads it and answers at
 * once, keeps the command for a later release, throws, or sends a malformed text. Answers leave
 * through the stub's onRespReady, and Recorder notes what reaches the client. Both processors
 * change their lists under the mutex from Waitable and then signal, which lets a test block until
 * a count is reached.
 */
#include "shared/ipc/tests/TestCommands.h"

#include <stdexcept>

namespace ipctest {
namespace {

const char* modeName(Mode mode)
{
    switch (mode) {
    case Mode::Hold: return "hold";
    case Mode::Throw: return "throw";
    case Mode::BadUtf8: return "badutf8";
    default: return "echo";
    }
}

// An unknown or empty name falls back to Echo, the same mode for which modeName has its default.
Mode modeOf(const std::string& name)
{
    if (name == "hold")
        return Mode::Hold;
    if (name == "throw")
        return Mode::Throw;
    if (name == "badutf8")
        return Mode::BadUtf8;
    return Mode::Echo;
}

} // namespace

EchoCmd::EchoCmd(std::string t, Mode m, std::shared_ptr<Ipc::CmdProcessorI> processor)
    : JsonCmdBase(ECHO_TAG, std::move(processor)), text(std::move(t)), mode(m)
{
}

json::Object EchoCmd::serializeReq() const
{
    // Throws before any JSON is built, which lets a test see how a request that cannot be written
    // is handled.
    if (failSerialize)
        throw std::runtime_error("cannot write this request");
    return json::Object{{"text", json::Value(text)}, {"mode", json::Value(modeName(mode))}};
}

void EchoCmd::deserializeReq(const json::Object& req)
{
    text = req["text"].asString();
    mode = modeOf(req["mode"].asStringSafe());
}

json::Object EchoCmd::serializeResp() const { return json::Object{{"text", json::Value(answer)}}; }

void EchoCmd::deserializeResp(const json::Object& resp) { answer = resp["text"].asString(); }

bool Waitable::waitUntil(const std::function<bool()>& ready)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs with mutex_ held, so it must read the lists directly; calling events() or
    // heldCount() there would lock the same mutex twice. False means the limit of 10 seconds
    // passed first.
    return cv_.wait_for(lock, WAIT_LIMIT, ready);
}

void Recorder::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto* ping = dynamic_cast<Ipc::PingPong*>(cmd.get())) {
            pingsAlive.push_back(ping->connIsAlive());
            events_.push_back(ping->connIsAlive() ? "ping alive" : "ping dead");
        } else {
            // Anything that is not a ping is taken to be an EchoCmd without a check.
            events_.push_back(static_cast<EchoCmd&>(*cmd).answer);
        }
    }
    changed();
    // The exchange makes the fault a single shot, and it comes after the event was recorded and
    // signalled.
    if (throwOnDispatch.exchange(false))
        throw std::runtime_error("processor fault");
}

bool Recorder::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(text);
    }
    changed();
    return true;
}

std::vector<std::string> Recorder::events()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

bool Recorder::waitForEvents(std::size_t count)
{
    return waitUntil([&] { return events_.size() >= count; });
}

void ServerProcessor::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    auto& echo = static_cast<EchoCmd&>(*cmd);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(echo.text);
        // held_ and released_ grow together under one lock, so an index means the same command in
        // both.
        if (echo.mode == Mode::Hold) {
            held_.push_back(cmd);
            released_.push_back(false);
        }
    }
    changed();
    switch (echo.mode) {
    case Mode::Hold: return;
    case Mode::Throw: throw std::runtime_error("server processor fault");
    // The byte 0xFF never occurs in valid UTF-8; the space after it ends the hex escape.
    case Mode::BadUtf8: echo.answer = "bad \xff text"; break;
    case Mode::Echo: echo.answer = echo.text; break;
    }
    stub.load()->onRespReady(cmd);
}

bool ServerProcessor::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(text);
    }
    changed();
    return true;
}

void ServerProcessor::release(std::size_t index)
{
    std::shared_ptr<Ipc::CmdI> cmd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second release of the same index does nothing, so a command is answered once; an index
        // past the end throws from at().
        if (released_.at(index))
            return;
        released_[index] = true;
        cmd = held_.at(index);
    }
    auto& echo = static_cast<EchoCmd&>(*cmd);
    echo.answer = echo.text;
    stub.load()->onRespReady(cmd);
}

void ServerProcessor::releaseAll()
{
    // The count is read again on each pass, so commands held meanwhile are answered too.
    for (std::size_t i = 0; i < heldCount(); ++i)
        release(i);
}

bool ServerProcessor::waitForHeld(std::size_t count)
{
    return waitUntil([&] { return held_.size() >= count; });
}

std::size_t ServerProcessor::heldCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
}

std::vector<std::string> ServerProcessor::received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> ServerProcessor::errors()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

bool ServerProcessor::waitForErrors(std::size_t count)
{
    return waitUntil([&] { return errors_.size() >= count; });
}

TestServer::TestServer(bool ipv4Only, std::uint32_t idleSecs, Ipc::SecondsClock clock)
{
    auto factory = [this](std::uint8_t tag) -> std::shared_ptr<Ipc::CmdI> {
        {
            std::lock_guard<std::mutex> lock(tagMutex_);
            // Recorded before the tag is looked at, so unknown tags are listed as well.
            tags_.push_back(tag);
        }
        if (tag == Ipc::wire::PING_TAG)
            return std::make_shared<Ipc::PingPong>();
        if (tag == ECHO_TAG)
            return std::make_shared<EchoCmd>("", Mode::Echo, processor);
        return nullptr;
    };
    stub = std::make_unique<Ipc::SvcStub>(0, ipv4Only, factory, idleSecs, std::move(clock));
    // Must be set before start(), because dispatch answers through this pointer.
    processor->stub = stub.get();
    stub->start();
}

std::vector<std::uint8_t> TestServer::tags()
{
    std::lock_guard<std::mutex> lock(tagMutex_);
    return tags_;
}

} // namespace ipctest
