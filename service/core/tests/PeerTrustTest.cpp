// What a peer on the LAN may learn and change of the service's settings: the service in
// this process, run in a network namespace of its own where a second address of the
// machine plays another computer of the LAN.
#include "platform/dataprotection/DataProtection.h"
#include "service/core/tests/CfgCmdWorld.h"
#include "servicelib/commands/CfgCmds.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using cfgcmdtest::CfgCmdWorld;

// Not in AdminPeers (loopback by default), but an address of this machine: the
// namespace's loopback interface carries it.
constexpr const char* kLanPeer = "10.200.0.1";
constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kProxyPass = "proxy-secret-17";
constexpr const char* kSmtpPass = "smtp-secret-23";

class PeerTrustTest : public testing::Test, private OwnLog {
protected:
    static void SetUpTestSuite()
    {
        testfs::TempDir work;
        testchild::ChildRun ip({"ip", "addr", "add", std::string(kLanPeer) + "/32", "dev", "lo"}, {}, work.path());
        // "File exists" (2) when an earlier suite of this process added it.
        const int code = ip.wait();
        ASSERT_TRUE(code == 0 || code == 2) << "run in a network namespace of its own: " << ip.err();
    }

    PeerTrustTest()
    {
        // The record with both passwords, stored in the clear as an older record holds them.
        json::Object record = cfgcmdtest::parse(world_.stored(VLSvc::Config::SVC_RECORD_KEY)).asObject();
        record["UseProxy"] = true;
        record["ProxyURI"] = "http://proxy.test:3128";
        record["AuthenticateWithProxy"] = true;
        record["ProxyUserName"] = "puser";
        record["ProxyPassword"] = kProxyPass;
        record["SmtpEnableAuth"] = true;
        record["SmtpUser"] = "suser";
        record["SmtpPass"] = kSmtpPass;
        world_.storeValue(VLSvc::Config::SVC_RECORD_KEY, record);
        world_.sim.clearReply("vl_cfg");
    }

    json::Object settings(const std::string& host, bool fromOpsDesk)
    {
        auto [outcome, cmd] = world_.callFrom<Ipc::GetSvcCfg>(host, fromOpsDesk);
        EXPECT_EQ(outcome, "");
        return cmd->resp().deepCopy().asObject();
    }
    using Edit = std::function<void(json::Object& inet, json::Object& email)>;
    // The settings as the host reads them, their "inet" and "email" edited.
    json::Object edited(const std::string& host, const Edit& edit)
    {
        json::Object next = settings(host, false);
        json::Object inet = next["inet"].asObject().deepCopy().asObject();
        json::Object email = next["email"].asObject().deepCopy().asObject();
        edit(inet, email);
        next["inet"] = inet;
        next["email"] = email;
        return next;
    }
    // The answer's error text; "" when the change was taken.
    std::string change(const std::string& host, json::Object next)
    {
        auto [outcome, cmd] = world_.callFrom<Ipc::SetSvcCfg>(host, std::move(next), false);
        EXPECT_EQ(outcome, "");
        return cmd->err();
    }
    json::Object record() { return cfgcmdtest::parse(world_.stored(VLSvc::Config::SVC_RECORD_KEY)).asObject(); }
    static std::string secret(const json::Object& record, const char* member)
    {
        const std::string stored = record[member].asStringSafe();
        return platform::DataProtection::isProtected(stored)
                   ? platform::DataProtection::machine().unprotect(stored, member)
                   : stored;
    }
    // Waits until the record holds the count a change wrote (the change is then saved).
    bool waitSaved(int uploads)
    {
        return vltest::eventually([&] { return record()["max_sync_uploads"].asIntSafe() == uploads - 2; });
    }

    CfgCmdWorld world_;
    vltest::LogTail log_;
};

// No client learns a stored password, whoever asks; a write that leaves a password empty
// keeps it, a new one replaces it, and only the flag set to false clears it.
TEST_F(PeerTrustTest, PasswordsAreWriteOnly)
{
    ASSERT_TRUE(world_.start());
    for (const char* host : {kLoopback, kLanPeer})
        for (const bool fromOpsDesk : {false, true}) {
            SCOPED_TRACE(std::string(host) + (fromOpsDesk ? " admin tool" : " desktop"));
            const json::Object got = settings(host, fromOpsDesk);
            const std::string text = got.dump();
            EXPECT_EQ(text.find(kProxyPass), std::string::npos) << text;
            EXPECT_EQ(text.find(kSmtpPass), std::string::npos) << text;
            EXPECT_FALSE(got["inet"].asObject().hasField("ProxyPassword")) << text;
            EXPECT_FALSE(got["email"].asObject().hasField("SmtpPass")) << text;
            EXPECT_TRUE(got["inet"].asObject()[VLSvc::Config::PROXY_PASSWORD_SET].asBoolSafe()) << text;
            EXPECT_TRUE(got["email"].asObject()[VLSvc::Config::SMTP_PASS_SET].asBoolSafe()) << text;
        }

    struct Case {
        const char* name;
        Edit edit;
        const char* proxyPass;
        const char* smtpPass;
    };
    const Case cases[] = {
        {"as read", [](json::Object&, json::Object&) {}, kProxyPass, kSmtpPass},
        {"new proxy password",
         [](json::Object& inet, json::Object&) { inet["ProxyPassword"] = "proxy-new"; }, "proxy-new", kSmtpPass},
        {"flags cleared",
         [](json::Object& inet, json::Object& email) {
             inet[VLSvc::Config::PROXY_PASSWORD_SET] = false;
             email[VLSvc::Config::SMTP_PASS_SET] = false;
         },
         "", ""},
    };
    int uploads = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object next = edited(kLoopback, c.edit);
        next["max_sync_uploads"] = ++uploads;
        EXPECT_EQ(change(kLoopback, std::move(next)), "");
        ASSERT_TRUE(waitSaved(uploads));
        const json::Object stored = record();
        EXPECT_EQ(secret(stored, "ProxyPassword"), c.proxyPass);
        EXPECT_EQ(secret(stored, "SmtpPass"), c.smtpPass);
        ASSERT_TRUE(vltest::eventually([&] { return settings(kLoopback, false)["max_sync_uploads"].asIntSafe() == uploads; }));
    }
}

// Where uploads, proxy credentials and notifications go changes only from an
// administrative peer: from another computer such a change is refused whole with a text
// and a log line naming the peer, and the service neither saves nor restarts. Other
// settings still change from there, and the refused change is taken from loopback.
TEST_F(PeerTrustTest, WhereDataGoesChangesOnlyFromAnAdministrativePeer)
{
    ASSERT_TRUE(world_.start());
    struct Case {
        const char* name;
        Edit edit;
        const char* group;
    };
    const Case cases[] = {
        {"primary site", [](json::Object& inet, json::Object&) { inet["SrvURL"] = "https://elsewhere.test/"; },
         "operator addresses"},
        {"secondary site", [](json::Object& inet, json::Object&) { inet["SrvURL2"] = "https://elsewhere.test/"; },
         "operator addresses"},
        {"proxy address", [](json::Object& inet, json::Object&) { inet["ProxyURI"] = "http://elsewhere.test:3128"; },
         "proxy"},
        {"proxy off", [](json::Object& inet, json::Object&) { inet.erase("UseProxy"); }, "proxy"},
        {"proxy password", [](json::Object& inet, json::Object&) { inet["ProxyPassword"] = "mine"; }, "proxy"},
        {"proxy password cleared",
         [](json::Object& inet, json::Object&) { inet[VLSvc::Config::PROXY_PASSWORD_SET] = false; }, "proxy"},
        {"mail server", [](json::Object&, json::Object& email) { email["SmtpHost"] = "smtp://elsewhere.test"; },
         "SMTP"},
        {"mail recipient",
         [](json::Object&, json::Object& email) { email["SmtpRecipient"] = "someone@elsewhere.test"; }, "SMTP"},
        {"mail password", [](json::Object&, json::Object& email) { email["SmtpPass"] = "mine"; }, "SMTP"},
    };
    const std::string before = world_.stored(VLSvc::Config::SVC_RECORD_KEY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refused = change(kLanPeer, edited(kLanPeer, c.edit));
        EXPECT_EQ(refused, std::string(Ipc::Listener::SET_SVC_CFG_REFUSED) + c.group);
        EXPECT_TRUE(vltest::eventually([&] {
            return log_.contains(std::string("Service configuration change from IP ") + kLanPeer);
        }));
    }
    const std::string log = log_.text();
    EXPECT_EQ(svctest::count(log, "the peer is not an administrative peer"), std::size(cases)) << log;
    EXPECT_EQ(svctest::count(log, "Svc restarting..."), 0u) << log;
    EXPECT_EQ(world_.stored(VLSvc::Config::SVC_RECORD_KEY), before);

    // The counts are no one's secret: from the other computer they change.
    json::Object counts = settings(kLanPeer, false);
    counts["max_sync_uploads"] = 5;
    EXPECT_EQ(change(kLanPeer, std::move(counts)), "");
    ASSERT_TRUE(waitSaved(5));
    EXPECT_EQ(secret(record(), "ProxyPassword"), kProxyPass);

    json::Object moved =
        edited(kLoopback, [](json::Object& inet, json::Object&) { inet["SrvURL"] = "https://elsewhere.test/"; });
    moved["max_sync_uploads"] = 6;
    EXPECT_EQ(change(kLoopback, std::move(moved)), "");
    ASSERT_TRUE(waitSaved(6));
    EXPECT_EQ(record()["SrvURL"].asStringSafe(), "https://elsewhere.test/");
}

} // namespace
