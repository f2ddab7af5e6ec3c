/*
 * Runs requests against a local simulator and checks both ends: what the caller gets back or
 * catches, and what the simulator's journal says arrived. The fixture prepares the test thread's
 * handle, and a fault pushed beforehand decides how the simulator treats the next request. Since
 * requests on one thread share its handle, two cases also check that the method, headers and
 * limits of one request do not carry over to the next.
 */
#include "shared/inet/Request.h"
#include "shared/inet/ThreadInet.h"
#include "shared/inet/tests/InetTestSupport.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace inettest;
using vlopsim::Fault;

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override { Inet::ThreadInet::inst().init(directCfg(sim.baseUrl()), {true, false, false}); }
    void TearDown() override { Inet::threadShutdown(); }

    vlopsim::OpSim sim{{}};
};

TEST_F(RequestTest, GetEncodesItsArgumentsOnce)
{
    Inet::GetRequest req(sim.baseUrl() + "q", {"a", "1"});
    req.addArg({"b c", "d&e"});
    req.make();
    EXPECT_EQ(req.strResponse(), R"({"ok":true})");
    Inet::PropFindRequest dav(sim.baseUrl() + "dav/");
    EXPECT_THROW(dav.make(), Inet::Exc);  // the simulator allows no PROPFIND

    const auto journal = sim.journal();
    ASSERT_EQ(journal.size(), 2u);
    // A space turns into %20 and an ampersand into %26, so the value d&e cannot split into a
    // further argument. Double encoding would show as %2520.
    EXPECT_EQ(journal[0].target, "/q?a=1&b%20c=d%26e");
    EXPECT_EQ(journal[0].headers.count("expect"), 0u);
    EXPECT_EQ(journal[0].headers.at("user-agent").substr(journal[0].headers.at("user-agent").find(':')), ":test 1.0");
    EXPECT_EQ(journal[1].method, "PROPFIND");
}

TEST_F(RequestTest, StatusOutside200To299Throws)
{
    struct Case {
        int status;
        const char* error;  // nullptr: success
    } cases[] = {
        {204, nullptr},
        {299, nullptr},
        {199, ""},  // libcurl waits for a final answer after a 1xx: a transport error
        {300, "Internet request failed with invalid http status 300"},
        {500, "Internet request failed with invalid http status 500"},
    };
    for (const auto& c : cases) {
        sim.pushFault({.kind = Fault::Kind::Status, .status = c.status, .body = "line1\r\nline2"});
        Inet::GetRequest req(sim.baseUrl() + "status");
        if (!c.error) {
            EXPECT_NO_THROW(req.make()) << c.status;
            continue;
        }
        try {
            req.make();
            ADD_FAILURE() << c.status << " taken as success";
        } catch (const Inet::Exc& e) {
            // The empty text of the 199 case means that the throw is required but its wording is
            // not compared.
            if (*c.error) {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
    }
}

TEST_F(RequestTest, TransportFailuresCarryTheNegatedCurlCode)
{
    sim.pushFault({.kind = Fault::Kind::Refuse});
    Inet::GetRequest dropped(sim.baseUrl() + "drop");
    try {
        dropped.make();
        ADD_FAILURE();
    } catch (const Inet::Exc& e) {
        // rfind(prefix, 0) == 0 tests for a leading prefix and leaves the text after it open. Code
        // 52 means that the server closed the connection without a reply.
        EXPECT_EQ(std::string(e.what()).rfind("Internet request error ( code 52 ) : ", 0), 0u) << e.what();
    }
    Inet::GetRequest refused("http://127.0.0.1:1/");
    try {
        refused.make();
        ADD_FAILURE();
    } catch (const Inet::Exc& e) {
        // Code 7 is a failed connect: nothing is expected to listen on loopback port 1.
        EXPECT_EQ(std::string(e.what()).rfind("Internet request error ( code 7 ) : ", 0), 0u) << e.what();
    }
}

TEST_F(RequestTest, JsonRpcRoundTripAndErrors)
{
    sim.addMethod("add", [](const boost::json::object& p) {
        return boost::json::value(p.at("a").as_int64() + p.at("b").as_int64());
    });
    const std::string url = directCfg(sim.baseUrl()).srvSiteUrlFor(false, Inet::InetCfg::DEFAULT_URL_SUFFIX);
    // Sends the same parameters each time, so a fault queued just before a call is what changes
    // its outcome. Reading the reply into a json::Object throws json::Exc when the body is no
    // JSON.
    auto call = [&](const char* method) {
        Inet::PostRequest req(url, Inet::jsonRpcEnvelope(method, json::Object{{"a", 2}, {"b", 3}, {"token", kToken.c_str()},
                                                                            {"key_data", kKeyData.c_str()}}));
        req.make();
        json::Object reply;
        req.response() >> reply;
        return reply;
    };

    json::Object ok = call("add");
    EXPECT_EQ(ok["result"].asInt(), 5);
    EXPECT_EQ(Inet::RequestI::jRPCRespError(ok), "");
    const auto sent = boost::json::parse(sim.journal().back().body).as_object();
    EXPECT_EQ(sent.at("json_rpc"), "2.0");
    EXPECT_EQ(sent.at("id"), 1);
    EXPECT_EQ(sim.journal().back().headers.at("content-type"), "application/json");

    sim.pushFault({.kind = Fault::Kind::RpcErrorString, .body = "Bad token"});
    EXPECT_EQ(Inet::RequestI::jRPCRespError(call("add")), "Bad token");
    sim.pushFault({.kind = Fault::Kind::RpcErrorObject, .status = 7, .body = "Denied"});
    // An error object comes back as its JSON text; the two checks below show that the number 3 or
    // an empty array as error yields the empty string, the same as no error.
    EXPECT_EQ(Inet::RequestI::jRPCRespError(call("add")), R"({"code":7,"message":"Denied"})");
    EXPECT_EQ(Inet::RequestI::jRPCRespError(json::Object{{"error", 3}}), "");
    EXPECT_EQ(Inet::RequestI::jRPCRespError(json::Object{{"error", json::Array()}}), "");

    sim.pushFault({.kind = Fault::Kind::NonJson});
    EXPECT_THROW(call("add"), json::Exc);

    // The handle is back to GET after a POST.
    Inet::GetRequest after(sim.baseUrl() + "after");
    after.make();
    EXPECT_EQ(sim.journal().back().method, "GET");
    EXPECT_EQ(sim.journal().back().headers.count("content-type"), 0u);
}

TEST_F(RequestTest, HeldRequestCompletesWhenReleased)
{
    sim.pushFault({.kind = Fault::Kind::Hold, .delay = std::chrono::seconds(20)});
    // An exception leaving a std::thread function ends the program, so it is carried out through
    // this pointer and read only after join.
    std::exception_ptr failure;
    std::thread client([&] {
        try {
            Inet::ThreadInet::inst().init(directCfg(sim.baseUrl()), {true, false, false});
            Inet::GetRequest req(sim.baseUrl() + "held");
            req.make();
        } catch (...) {
            failure = std::current_exception();
        }
        Inet::threadShutdown();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Releasing before the request is held would test nothing, hence the wait; the 10 s bound ends
    // it if the request never arrives.
    while (sim.heldCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // This must not be an ASSERT: returning here would destroy a joinable thread, which ends the
    // program.
    EXPECT_EQ(sim.heldCount(), 1u);
    sim.releaseHeld();
    client.join();
    EXPECT_FALSE(failure);
}

// A server that answers every request with a 200 whose body comes one byte at a time,
// far slower than its length needs but faster than the default low-speed limit.
class TricklingServer {
public:
    // Port 0 lets the system pick a free port. The acceptor already listens when the thread
    // starts, so a client may connect right after construction.
    TricklingServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        thread_ = std::thread([this] { serve(); });
    }
    ~TricklingServer()
    {
        stop_ = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/"; }

private:
    // Takes a single connection; the body loop ends at the full count, at stop_ or at a write
    // error, such as the client hanging up.
    void serve()
    {
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket, ec);
        if (ec)
            return;
        boost::asio::streambuf request;
        boost::asio::read_until(socket, request, "\r\n\r\n", ec);
        // 1000 bytes with a 100 ms pause after each take about 100 s, at roughly 10 bytes per
        // second.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
        boost::asio::write(socket, boost::asio::buffer(head), ec);
        for (int i = 0; i < 1000 && !stop_ && !ec; ++i) {
            boost::asio::write(socket, boost::asio::buffer("x", 1), ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(RequestTest, LimitsSetPerRequestEndStalledExchangesAndDoNotOutliveThem)
{
    using namespace std::chrono_literals;
    TricklingServer trickle;
    struct Case {
        const char* what;
        std::string url;
        Inet::RequestI::Limits limits;
        bool held;
    };
    Inet::RequestI::Limits lowSpeed;
    // The held request receives nothing, which stays below 100 bytes per second for 1 s. The
    // trickling reply is given only the deadline, which counts total time and not speed.
    lowSpeed.lowSpeedBytes = 100;
    lowSpeed.lowSpeedTime = 1s;
    Inet::RequestI::Limits deadline;
    deadline.deadline = 1s;
    const Case cases[] = {
        {"a silent server against the low-speed limit", sim.baseUrl() + "held", lowSpeed, true},
        {"a trickling reply against the deadline", trickle.url(), deadline, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the held case may queue a fault: the trickling server is not the simulator, so a
        // fault queued for it would wait for the next simulator request and hit the slow one
        // below.
        if (c.held)
            sim.pushFault({.kind = Fault::Kind::Hold, .delay = 20s});
        Inet::GetRequest req(c.url);
        req.setLimits(c.limits);
        const auto start = std::chrono::steady_clock::now();
        try {
            req.make();
            ADD_FAILURE() << "the stalled request succeeded";
        } catch (const Inet::Exc& e) {
            // Both limits end in libcurl's timeout, code 28.
            EXPECT_EQ(std::string(e.what()).rfind("Internet request error ( code 28 ) : ", 0), 0u) << e.what();
        }
        // 5 s is well below the 20 s hold and the 100 s trickle, so passing shows that the limit
        // ended the request.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        sim.releaseHeld();
        sim.clearJournal();
    }

    // The next request on the thread's handle has the defaults again: a reply that
    // takes longer than the last request's deadline still arrives.
    sim.pushFault({.kind = Fault::Kind::Delay, .delay = 1500ms});
    Inet::GetRequest slow(sim.baseUrl() + "slow");
    EXPECT_NO_THROW(slow.make());
}

} // namespace
