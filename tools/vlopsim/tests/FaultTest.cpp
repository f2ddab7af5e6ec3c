// Faults, site switches, holds and scripted replies, each driven once through the C++
// API and once through the /__sim/* JSON control, and seen through curl.
#include "servicelib/container/tests/TestFiles.h"
#include "tools/vlopsim/tests/SimFixture.h"

#include <boost/filesystem/operations.hpp>

#include <future>
#include <thread>

namespace {

using namespace simtest;
using namespace std::chrono_literals;

// Drives the simulator's control settings and checks through curl what a client then sees. Each
// parameterised case states a setting twice, as a JSON body and as a C++ call, and `control` uses
// the one that matches the Way of the run, so both forms must stay equal in meaning. The steps
// after that are shared: calls and uploads go to site 0 or 1, and replies, curl exits and fault
// counts are compared. The two tests at the end have no JSON form and build a simulator of their
// own.
enum class Way { Api, Json };

class Faults : public SimFixture, public ::testing::WithParamInterface<Way> {
protected:
    // Applies a control setting the way under test; the JSON control goes through site 1.
    void control(const std::string& name, const json::object& body, const std::function<void()>& api)
    {
        if (GetParam() == Way::Api) {
            api();
            return;
        }
        // Site 0 is taken down in one test, and the call that brings it back has to arrive over a
        // site that still listens.
        const HttpResult result = client.http(sim.baseUrl(1) + "__sim/" + name, json::serialize(body));
        ASSERT_EQ(result.status, 200) << name << ": " << result.body;
    }

    json::value read(const std::string& name)
    {
        const HttpResult result = client.http(sim.baseUrl(1) + "__sim/" + name);
        EXPECT_EQ(result.status, 200) << result.body;
        return json::parse(result.body);
    }

    std::size_t held()
    {
        return GetParam() == Way::Api ? sim.heldCount() : read("held").at("held").to_number<std::size_t>();
    }
};

// Faults are picked by target, not by their place in the queue: the PUT fault is pushed first, yet
// the get_vl_status call below takes the second one and leaves the first for the upload.
TEST_P(Faults, AFaultAimedAtACallWaitsWhileOtherCallsPass)
{
    const auto node = enrol();
    const std::string sid = newSession(node);
    control("fault", {{"site", 0}, {"kind", "status"}, {"status", 503}, {"body", "busy"}, {"target", "PUT"}},
        [&] { sim.pushFault({.kind = vlopsim::Fault::Kind::Status, .status = 503, .body = "busy", .target = "PUT"}); });
    control("fault",
        {{"site", 0}, {"kind", "rpc_error_object"}, {"status", -5}, {"body", "later"}, {"target", "get_vl_status"}},
        [&] {
            sim.pushFault({.kind = vlopsim::Fault::Kind::RpcErrorObject,
                .status = -5,
                .body = "later",
                .target = "get_vl_status"});
        });

    // Other calls, and the same call on the other site, pass.
    resultOf(client.rpc(sim.baseUrl(), "vl_get_price", {}));
    resultOf(client.rpc(sim.baseUrl(), "propfind", {{"uri", "/direct_upload/" + sid + "/a.vlm"}}));
    resultOf(client.rpc(sim.baseUrl(1), "get_vl_status", {{"vlids", json::array()}}));
    // Three calls have passed and both faults still wait; the site 1 call shows that a fault
    // belongs to one site as well as one target.
    EXPECT_EQ(sim.pendingFaults(0), 2u);

    EXPECT_EQ(errorOf(client.rpc(sim.baseUrl(), "get_vl_status", {{"vlids", json::array()}})),
              R"({"code":-5,"message":"later"})");
    const auto file = scratch / "a.vlm";
    testsupport::writeFile(file, noiseBytes(5000, 2));
    const HttpResult refused = client.put(uploadUrl(sid, "a.vlm"), file);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "busy");
    EXPECT_EQ(sim.pendingFaults(0), 0u);
    EXPECT_EQ(client.put(uploadUrl(sid, "a.vlm"), file).status, 201);
}

TEST_P(Faults, APutCutAfterKBytesLeavesKBytesHeld)
{
    const auto node = enrol();
    const std::string sid = newSession(node, 1);
    control("fault", {{"site", 1}, {"kind", "cut_put"}, {"cut_after", 4096}, {"target", "PUT"}},
            [&] { sim.pushFault({.kind = vlopsim::Fault::Kind::CutPut, .cutAfter = 4096, .target = "PUT"}, 1); });
    const auto file = scratch / "a.vlm";
    testsupport::writeFile(file, noiseBytes(100000, 5));
    EXPECT_NE(client.put(uploadUrl(sid, "a.vlm", 1), file).curlExit, 0);
    // Of 100000 bytes offered, 4096 stay. The upload went to site 1 and the length is asked of
    // site 0, so this also shows that partial files are common to both sites.
    EXPECT_EQ(resultOf(client.rpc(sim.baseUrl(), "propfind", {{"uri", "/direct_upload/" + sid + "/a.vlm"}})).at("len"),
              json::value(4096));
}

TEST_P(Faults, ADownSiteRefusesConnectionsAndComesBackOnItsPort)
{
    const std::uint16_t port = sim.port(0);
    control("site", {{"site", 0}, {"down", true}}, [&] { sim.setSiteDown(0, true); });
    EXPECT_EQ(client.http(sim.baseUrl(0) + "publicinterface/jsonrpc", "{}").curlExit, 7) << "connection refused";
    resultOf(client.rpc(sim.baseUrl(1), "vl_get_price", {}));

    control("site", {{"site", 0}, {"down", false}}, [&] { sim.setSiteDown(0, false); });
    // Clients keep the address they were given, so the site has to return on the port noted before
    // it went down.
    EXPECT_EQ(sim.port(0), port);
    resultOf(client.rpc(sim.baseUrl(0), "vl_get_price", {}));
}

TEST_P(Faults, AHeldCallAnswersWhenReleased)
{
    // The delay is 30 s in both forms, longer than the 20 s allowed after the release, so a prompt
    // answer there comes from the release and not from the delay running out.
    control("fault", {{"kind", "hold"}, {"delay_ms", 30000}, {"target", "vl_get_price"}},
            [&] { sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 30s, .target = "vl_get_price"}); });
    const auto backgroundDir = scratch / "background";
    boost::filesystem::create_directories(backgroundDir);
    // The call blocks, so it runs on its own thread with its own client and folder while the main
    // thread goes on using `client`. The future of std::async waits in its destructor, so a failed
    // ASSERT below ends the test only once this call has returned.
    auto call = std::async(std::launch::async, [&, url = sim.baseUrl()] {
        Clients background(backgroundDir);
        return background.rpc(url, "vl_get_price", {});
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (held() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(held(), 1u);
    EXPECT_EQ(call.wait_for(200ms), std::future_status::timeout) << "the call waits while held";
    resultOf(client.rpc(sim.baseUrl(), "get_vl_status", {{"vlids", json::array()}}));

    control("release", {}, [&] { sim.releaseHeld(); });
    ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(resultOf(call.get()).contains("price"));
    EXPECT_EQ(held(), 0u);
}

TEST_P(Faults, ScriptedRepliesReplaceACallUntilCleared)
{
    const auto node = enrol();
    const std::string sid = newSession(node);
    const json::object paused{{"retry_after", -1}, {"comment", "Account closed"}};
    control("reply", {{"method", "propfind"}, {"result", paused}},
            [&] { sim.scriptReply("propfind", {{"result", paused}}); });
    const json::object params{{"uri", "/direct_upload/" + sid + "/a.vlm"}};
    // The reply was scripted without a site. Here it answers on site 1, and after the clearing
    // site 0 gives the operator's own length of 0 for a file with no bytes.
    EXPECT_EQ(resultOf(client.rpc(sim.baseUrl(1), "propfind", params)), paused);

    control("reply", {{"method", "propfind"}, {"clear", true}}, [&] { sim.clearReply("propfind"); });
    EXPECT_EQ(resultOf(client.rpc(sim.baseUrl(), "propfind", params)), (json::object{{"len", 0}}));

    control("status", {{"vlid", "M-9"}, {"status_code", 11}, {"status", "Cancelled"}, {"received", 99}}, [&] {
        sim.op().setStatus("M-9", {11, "Cancelled", 99});
    });
    EXPECT_EQ(resultOf(client.rpc(sim.baseUrl(), "get_vl_status", {{"vlids", json::array{"M-9"}}})).at("vlids"),
        (json::array{json::object{{"vlid", "M-9"}, {"status_code", 11}, {"status", "Cancelled"}, {"received", 99}}}));
    control("regcode", {{"code", 424242}}, [&] { sim.op().setRegCode(424242); });
    EXPECT_EQ(resultOf(client.rpc(sim.baseUrl(), "regcode_root", {{"id", json::array{"a=demo"}}}, "internal/rpc")),
              (json::object{{"code", 424242}}));
}

// These become part of the test names, which must be unique: a third Way would be called Json here
// too unless it gets a name of its own.
INSTANTIATE_TEST_SUITE_P(ThroughApiAndJson, Faults, ::testing::Values(Way::Api, Way::Json),
                         [](const auto& info) { return info.param == Way::Api ? "Api" : "Json"; });

TEST(OpSimHandlers, AHandlerReplacesACallAndItsRemovalBringsTheOperatorBack)
{
    testsupport::TempDir scratch;
    Clients client(scratch.path());
    vlopsim::OpSim sim({.sites = 2});
    sim.addMethod("vl_get_price", [](const json::object& params) {
        if (!params.contains("letters"))
            throw vlopsim::RpcError{json::object{{"code", 1}, {"message", "no letters"}}};
        return json::value(json::object{{"price", 2.5}});
    });
    EXPECT_EQ(resultOf(client.rpc(sim.baseUrl(1), "vl_get_price", {{"letters", 1}})), (json::object{{"price", 2.5}}));
    EXPECT_EQ(errorOf(client.rpc(sim.baseUrl(1), "vl_get_price", {})), R"({"code":1,"message":"no letters"})");
    sim.removeMethod("vl_get_price");
    EXPECT_EQ(resultOf(client.rpc(sim.baseUrl(1), "vl_get_price", {})).at("price"), json::value(0));
}

TEST(OpSimSmtp, TheSinkTakesAMailSentWithCurl)
{
    testsupport::TempDir scratch;
    vlopsim::OpSim sim({.smtp = true});
    const auto mail = scratch / "mail.txt";
    testsupport::writeFile(mail, "Subject: test\r\n\r\nSMTP configuration test\r\n.leading dot\r\n");
    const testsupport::ProcessResult sent = testsupport::runProcess(
        {"curl", "-s", "-S", "--max-time", "30", "smtp://127.0.0.1:" + std::to_string(sim.smtpPort()), "--mail-from",
         "svc@example.com", "--mail-rcpt", "ops@example.com", "-T", mail.string()});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    const auto mails = sim.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "svc@example.com");
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"ops@example.com"});
    // SMTP ends a mail with a line holding one dot, so a client doubles a leading dot and the
    // receiver removes it. The mail must come out as written, with ".leading dot" intact and
    // without the end marker.
    EXPECT_EQ(mails[0].data, "Subject: test\r\n\r\nSMTP configuration test\r\n.leading dot\r\n");
}

} // namespace
