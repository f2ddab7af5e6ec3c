// The command frame and the command base, checked against hand-built peers.
#include "shared/ipc/Redact.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/tests/RawSocket.h"
#include "shared/ipc/tests/TestCommands.h"

#include <gtest/gtest.h>

namespace ipctest {
namespace {

// A command that keeps every default of the base: its request body is "{}".
class PlainCmd : public Ipc::JsonCmdBase {
public:
    explicit PlainCmd(std::shared_ptr<Ipc::CmdProcessorI> processor) : JsonCmdBase(ECHO_TAG, std::move(processor)) {}
    const char* name() const override { return "Plain"; }
    void accept(Ipc::CmdProcessorI&) override {}
};

// PlainCmd has no response text to record, so the override notes only that the command came back
// as a success. The flag is set under mutex_, and changed() follows once the inner scope has
// released it.
class PlainRecorder : public Recorder {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI>) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ok = true;
        }
        changed();
    }
    bool ok = false;
};

// In seconds: connect 2, ping 2, the rest 5. A peer that stops answering thus fails a transfer
// within seconds instead of after the longer defaults.
Ipc::Timeouts quickTimeouts() { return Ipc::Timeouts(2, 2, 5, 5, 5); }

TEST(Framing, DefaultRequestIsTheTwoByteEmptyObject)
{
    RawListener listener;
    auto recorder = std::make_shared<PlainRecorder>();
    Ipc::SvcProxy proxy("127.0.0.1", std::to_string(listener.port()), quickTimeouts());
    // The test thread itself plays the server further down, so this relies on sendCmd returning
    // before the response exists.
    proxy.sendCmd(std::make_shared<PlainCmd>(recorder));

    RawConn server = listener.accept();
    std::string frame;
    // Tag, length and body of the default request: 1 + 8 + 2 = 11 bytes.
    ASSERT_TRUE(server.readExact(1 + 8 + 2, frame));
    EXPECT_EQ(frame, requestFrame(ECHO_TAG, "{}"));
    // The length is spelled out by hand, so the little-endian order is checked without relying on
    // requestFrame. The explicit count 8 is needed because the literal contains NUL bytes, at
    // which a plain C string would end after the first byte.
    EXPECT_EQ(frame.substr(1, 8), std::string("\x02\0\0\0\0\0\0\0", 8));
    server.sendAll(responseFrame("{}"));
    ASSERT_TRUE(recorder->waitUntil([&] { return recorder->ok; }));
}

// What the client makes of a response that a raw server writes.
TEST(Framing, ResponseLimitsAndBodies)
{
    struct Case {
        const char* what;
        std::string bytes;   // written after the request was read; then the server closes
        const char* prefix;  // of the failure text (empty: success expected)
    };
    // The refused length is 0x40000000 + 1 = 1073741825, the number in the expected text. The
    // truncated body announces 20 bytes but carries 7. "{}" is a valid object and fails later than
    // the array does, when the command looks for its text member.
    const Case cases[] = {
        {"length 0", lengthBytes(0), "Echo request failed. Invalid json response size 0"},
        {"length over the limit", lengthBytes(Ipc::wire::MAX_RESPONSE_BODY + 1),
         "Echo request failed. Invalid json response size 1073741825"},
        // The largest length is accepted: the command then fails only because the
        // server closes after a few bytes (and nothing of that size was allocated).
        {"largest length then close", lengthBytes(Ipc::wire::MAX_RESPONSE_BODY) + "{\"te", "Echo request failed. IPC error "},
        {"truncated body", lengthBytes(20) + "{\"text\"", "Echo request failed. IPC error "},
        {"array body", responseFrame("[1]"),
         "Echo request failed. Failed to deserialize response - JSON error: Deserialization failure: Expecting object but deserialized array"},
        {"not JSON", responseFrame("nope"), "Echo request failed. Failed to deserialize response - JSON error: Deserialization failure"},
        {"missing member", responseFrame("{}"), "Echo request failed. Failed to deserialize response - JSON error: Wrong type"},
        {"good body", responseFrame("{\"text\":\"hi\"}"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own listener and proxy, so a connection broken by one case cannot
        // influence the next.
        RawListener listener;
        auto recorder = std::make_shared<Recorder>();
        Ipc::SvcProxy proxy("127.0.0.1", std::to_string(listener.port()), quickTimeouts());
        proxy.sendCmd(std::make_shared<EchoCmd>("hi", Mode::Echo, recorder));
        RawConn server = listener.accept();
        std::string request;
        // The request is read in two steps, since the body size is known only from the 8 bytes
        // after the tag. It is read completely because closing a TCP socket with unread input may
        // reset the connection, and the client could then lose the response under test.
        ASSERT_TRUE(server.readExact(1 + 8, request));
        const std::uint64_t length = Ipc::wire::decodeLength(reinterpret_cast<const unsigned char*>(request.data() + 1));
        ASSERT_TRUE(server.readExact(static_cast<std::size_t>(length), request));
        server.sendAll(c.bytes);
        server.close();
        ASSERT_TRUE(recorder->waitForEvents(1));
        const std::string event = recorder->events().at(0);
        // rfind with position 0 can match only at the start, so this is a "starts with" test; what
        // follows the prefix, such as the system's error text, is left open. A success records the
        // echoed text itself.
        if (*c.prefix)
            EXPECT_EQ(event.rfind(c.prefix, 0), 0u) << event;
        else
            EXPECT_EQ(event, "hi");
    }
}

// What the server makes of a request that a raw client writes: a good one is
// answered, a bad one closes that connection only.
TEST(Framing, RequestLimitsAndBodies)
{
    TestServer server;
    // The 11 bytes taken off are the JSON around the text: 9 before the x's and 2 after them. The
    // body is then exactly 0xA00000 bytes, the largest a reader accepts.
    const std::string atLimit = "{\"text\":\"" + std::string(Ipc::wire::MAX_REQUEST_BODY - 11, 'x') + "\"}";
    ASSERT_EQ(atLimit.size(), Ipc::wire::MAX_REQUEST_BODY);
    struct Case {
        const char* what;
        std::string bytes;
        bool answered;
    };
    const Case cases[] = {
        {"largest body", requestFrame(ECHO_TAG, atLimit), true},
        {"length 0", std::string(1, char(ECHO_TAG)) + lengthBytes(0), false},
        {"length over the limit", std::string(1, char(ECHO_TAG)) + lengthBytes(Ipc::wire::MAX_REQUEST_BODY + 1), false},
        {"array body", requestFrame(ECHO_TAG, "[]"), false},
        {"not JSON", requestFrame(ECHO_TAG, "{\"text\":"), false},
        {"missing member", requestFrame(ECHO_TAG, "{\"mode\":\"echo\"}"), false},
        {"unknown tag", std::string(1, char(99)), false},
        {"truncated body then close", std::string(1, char(ECHO_TAG)) + lengthBytes(30) + "{\"te", false},
    };
    // Opened before the first case and kept through all of them, so that a refused request that
    // disturbed other connections would show up in the ping at the end of each round.
    RawConn bystander("127.0.0.1", server.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConn client("127.0.0.1", server.port());
        client.sendAll(c.bytes);
        if (c.answered) {
            std::string body;
            ASSERT_TRUE(client.readResponse(body));
            // The case's description selects this branch, so the words "then close" in it matter.
            // That request announces 30 body bytes and sends 4; the server has no reason to refuse
            // it while the other 26 may still come, so the client has to end the connection.
            EXPECT_EQ(body, atLimit);
        } else if (std::string(c.what).find("then close") != std::string::npos) {
            client.close();
        } else {
            // End of stream shows that the server closed the connection itself and sent no
            // response first.
            EXPECT_TRUE(client.readEof());
        }
        // The other connection goes on.
        std::string pong;
        // A ping is the tag byte alone, without length or body, and its answer is a single byte.
        bystander.sendAll(std::string(1, char(Ipc::wire::PING_TAG)));
        ASSERT_TRUE(bystander.readExact(1, pong));
        EXPECT_EQ(pong, std::string(1, char(Ipc::wire::PING_ALIVE)));
    }
    // Each refused request of a command the factory made reached its processor once.
    ASSERT_TRUE(server.processor->waitForErrors(6));
    for (const std::string& error : server.processor->errors())
        EXPECT_EQ(error.rfind("Echo request failed. ", 0), 0u) << error;
    // Of the eight cases, one is answered and the unknown tag yields no command, which leaves six
    // errors. Comparing for equality also catches a command reported twice by this time.
    EXPECT_EQ(server.processor->errors().size(), 6u);
}

TEST(Framing, PingAnsweredWithAWrongByteCompletesWithConnectionDead)
{
    RawListener listener;
    auto recorder = std::make_shared<Recorder>();
    Ipc::SvcProxy proxy("127.0.0.1", std::to_string(listener.port()), quickTimeouts());
    proxy.sendCmd(std::make_shared<Ipc::PingPong>(recorder));
    RawConn server = listener.accept();
    std::string tag;
    // One byte is the whole ping request, so nothing more is read before answering.
    ASSERT_TRUE(server.readExact(1, tag));
    EXPECT_EQ(tag, std::string(1, char(Ipc::wire::PING_TAG)));
    // Any answer other than PING_ALIVE is a completed exchange, not a transfer failure: the
    // command is expected back with the connection marked dead, and no error event.
    server.sendAll(std::string(1, '\0'));
    ASSERT_TRUE(recorder->waitForEvents(1));
    EXPECT_EQ(recorder->events(), std::vector<std::string>{"ping dead"});
}

TEST(Timeouts, JsonFormAndDefaults)
{
    struct Case {
        const char* json;
        Ipc::Timeouts expected;
        const char* serialized;
    };
    // A web value equal to its default (61) is dropped on output, and the unknown key is ignored
    // although it holds a string. -1 keeps its low 32 bits and comes back as the unsigned
    // 4294967295. In the last case the input has file first, but serialize walks the table, so
    // connect is written first.
    const Case cases[] = {
        {"{}", Ipc::Timeouts(), "{}"},
        {R"({"connect":0,"ping":0,"default":0,"web":0,"file":0})", Ipc::Timeouts(), "{}"},
        {R"({"ping":9})", Ipc::Timeouts(7, 9, 17, 61, 71), R"({"ping":9})"},
        {R"({"web":61,"other":"x"})", Ipc::Timeouts(), "{}"},
        {R"({"connect":-1})", Ipc::Timeouts(0xFFFFFFFFu, 5, 17, 61, 71), R"({"connect":4294967295})"},
        {R"({"file":1,"connect":2})", Ipc::Timeouts(2, 5, 17, 61, 1), R"({"connect":2,"file":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Ipc::Timeouts parsed(json::strToObject(c.json));
        EXPECT_EQ(parsed, c.expected);
        EXPECT_EQ(parsed.serialize().dump(), c.serialized);
    }
    // The constructor with five numbers replaces zeros too, so all zeros equal the defaults, while
    // 8 for connect differs from the default 7.
    EXPECT_EQ(Ipc::Timeouts(0, 0, 0, 0, 0), Ipc::Timeouts());
    EXPECT_NE(Ipc::Timeouts(8, 0, 0, 0, 0), Ipc::Timeouts());
    // 71.0 is refused although its value is whole: the JSON type must be integer. In the last text
    // both members are wrong.
    for (const char* bad : {R"({"file":"71"})", R"({"file":71.0})", R"({"ping":"x","file":1.5})"}) {
        try {
            Ipc::Timeouts t{json::strToObject(bad)};
            // Reached only when the constructor did not throw; without it an accepted bad value
            // would pass unnoticed.
            ADD_FAILURE() << bad << " accepted";
        } catch (const json::Exc& e) {
            EXPECT_NE(std::string(e.what()).find("Expected type: integer"), std::string::npos) << e.what();
        }
    }
}

TEST(HostPort, ParsesAddressTexts)
{
    struct Case {
        const char* text;
        const char* host;
        const char* port;
        bool valid;
        const char* str;
    };
    // A colon with nothing after it gives an invalid address, but a non-numeric tail such as "45a"
    // makes the whole text the host, with the default port. An IPv6 address needs brackets: the
    // bare "::1" is split at its last colon into host ":" and port "1". str() joins host and port
    // without putting brackets back.
    const Case cases[] = {
        {"", "localhost", "45677", true, "localhost:45677"},
        {"srv", "srv", "45677", true, "srv:45677"},
        {"srv:45678", "srv", "45678", true, "srv:45678"},
        {"srv:", "srv", "", false, "srv:"},
        {"srv:45a", "srv:45a", "45677", true, "srv:45a:45677"},
        {"[::1]:45678", "::1", "45678", true, "::1:45678"},
        {"[::1]", "::1", "45677", true, "::1:45677"},
        {"::1", ":", "1", true, "::1"},
        {":45678", "localhost", "45678", true, "localhost:45678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Ipc::SvcProxy::HostPort hp(c.text, false, "45677");
        EXPECT_EQ(hp.host, c.host);
        EXPECT_EQ(hp.port, c.port);
        EXPECT_EQ(hp.valid(), c.valid);
        EXPECT_EQ(hp.str(), c.str);
    }
    EXPECT_EQ(Ipc::SvcProxy::HostPort("", "1").host, Ipc::SvcProxy::LOCALHOST);
    // A port in the text wins over the default "2", so both forms give host a and port 1. Host
    // names compare case-sensitively, as the next check shows.
    EXPECT_EQ(Ipc::SvcProxy::HostPort("a", "1"), Ipc::SvcProxy::HostPort("a:1", false, "2"));
    EXPECT_NE(Ipc::SvcProxy::HostPort("a", "1"), Ipc::SvcProxy::HostPort("A", "1"));
}

TEST(Redaction, TraceCopiesHideCredentialsAndLeaveTheBodyAlone)
{
    const json::Object body = json::strToObject(
        R"({"user":"u","ProxyPassword":"p1","inner":{"SmtpPass":"p2","token":"t","list":[{"key_data":"k"}]},"n":1})");
    // Taken before redaction and compared afterwards, so a change to a nested member of the
    // original would be noticed as well.
    const std::string before = body.dump();
    // The limit of 1000 exceeds the text, so nothing is cut off. Secrets are found by key at any
    // depth shown here, also in an object within an array.
    EXPECT_EQ(Ipc::redactedPrefix(body, 1000),
              R"({"user":"u","ProxyPassword":"***","inner":{"SmtpPass":"***","token":"***","list":[{"key_data":"***"}]},"n":1})");
    EXPECT_EQ(body.dump(), before);
    // The first 10 bytes end inside the user's string, so a cut trace need not be valid JSON.
    EXPECT_EQ(Ipc::redactedPrefix(body, 10), R"({"user":"u)");
}

TEST(Redaction, CodesAreHiddenWhateverTheirTypeButErrorNumbersStay)
{
    // The numeric code is replaced by the string "***" just like the text one, whereas the code
    // inside error keeps its number. In rego only key_data is hidden and node_id stays readable.
    const json::Object body = json::strToObject(
        R"({"reg_code":"R-1","code":123456,"error":{"code":-29905},"rego":{"key_data":"k","node_id":7}})");
    EXPECT_EQ(Ipc::redactedPrefix(body, 1000),
              R"({"reg_code":"***","code":"***","error":{"code":-29905},"rego":{"key_data":"***","node_id":7}})");
}

// The e-mail typed into a registration goes beside its code; elsewhere (a Reg part, a
// reply) an e-mail stays readable.
TEST(Redaction, TheEmailOfARegistrationRequestIsHidden)
{
    struct Case {
        const char* body;
        const char* trace;
    } const cases[] = {
        {R"({"reg_code":"R-1","email":"ann@example.org","user_id":"u=ann"})",
         R"({"reg_code":"***","email":"***","user_id":"u=ann"})"},
        {R"({"reg_code":"","email":"ann@example.org"})", R"({"reg_code":"***","email":"***"})"},
        {R"({"ok":true,"email":"ops@example.org"})", R"({"ok":true,"email":"ops@example.org"})"},
        {R"({"reg":{"email":"dee@example.org"}})", R"({"reg":{"email":"dee@example.org"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Ipc::redactedPrefix(json::strToObject(c.body), 1000), c.trace);
    }
}

} // namespace
} // namespace ipctest
