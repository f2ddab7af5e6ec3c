#pragma once

#include "tests/support/svcstub/ScriptedStub.h"

#include "shared/foundation/Json.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vltest {

// A stand-in for the service that serves every service command the desktop program
// sends, answering each tag as the test scripts it: a response object, a delay, a
// dropped connection, or (for streamed commands) a list of progress messages followed
// by the stream's end. An unscripted tag is answered with the command's empty response.
class ScriptedSvc {
public:
    struct Answer {
        // Read into the server's command as its response (the command's own keys).
        json::Object response;
        // Waited on the server's worker before answering (keep it well inside the
        // client's timeouts and the tests' wait bound).
        std::chrono::milliseconds delay{0};
        // Closes the connection instead of answering.
        bool drop = false;
        // Streamed commands: the messages (percent, text) sent before the end.
        std::vector<std::pair<int, std::string>> progress;

        static Answer reply(json::Object response, std::chrono::milliseconds delay = {})
        {
            Answer answer;
            answer.response = std::move(response);
            answer.delay = delay;
            return answer;
        }
        static Answer dropped()
        {
            Answer answer;
            answer.drop = true;
            return answer;
        }
        static Answer stream(std::vector<std::pair<int, std::string>> progress)
        {
            Answer answer;
            answer.progress = std::move(progress);
            return answer;
        }
    };

    ScriptedSvc();

    // Every later request of the tag gets this answer.
    void script(std::uint8_t tag, Answer answer);
    // Only the next request of the tag gets this answer (before any script of the tag).
    void scriptOnce(std::uint8_t tag, Answer answer);

    std::uint16_t port() const { return stub_.port(); }
    std::string address() const { return stub_.address(); }
    std::vector<ScriptedStub::Request> requests() const { return stub_.requests(); }
    bool waitForRequests(std::size_t count) const { return stub_.waitForRequests(count); }

    // The empty command of a service tag, made for the server side; null for a tag that
    // is not a service command.
    static std::shared_ptr<Ipc::CmdI> makeSvcCmd(std::uint8_t tag, std::shared_ptr<Ipc::CmdProcessorI> processor);

private:
    // The server's threads answer with a scripted answer while the test's own handles
    // (a copy of the Answer, a table of cases) may still share its JSON nodes, whose
    // counts are not atomic: what the server keeps gets nodes of its own, copied on the
    // test's thread.
    static Answer ownNodes(Answer answer);
    ScriptedStub::Action handle(Ipc::CmdI& cmd);
    Answer answerFor(std::uint8_t tag);

    std::mutex mutex_;
    std::map<std::uint8_t, Answer> scripts_;
    std::multimap<std::uint8_t, Answer> once_;
    ScriptedStub stub_;
};

} // namespace vltest
