// No code, key or password reaches the service's log, however much it traces: the
// service in this process with both tracing switches on, enrolled by the operator
// simulator, asked for a registration code and given passwords.
#include "service/core/tests/CfgCmdWorld.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "tests/support/svcstub/TestWait.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

namespace bj = boost::json;
using cfgcmdtest::CfgCmdWorld;

// Each value is planted where the service takes in or receives a secret, and the end of the test
// searches the log for it as plain text. They have to be distinctive, since a short or common
// value could turn up in the log by chance; the issued code is looked for as its decimal text
// "987654321".
constexpr const char* kServiceCode = "ENROL-SECRET-4711";
constexpr const char* kUserCode = "USER-SECRET-0815";
constexpr std::int64_t kIssuedCode = 987654321;
constexpr const char* kProxyPass = "proxy-secret-17";
constexpr const char* kSmtpPass = "smtp-secret-23";

class LogSecretsTest : public testing::Test, private OwnLog {
protected:
    LogSecretsTest() : world_(cfgcmdtest::Enrolled{false}, R"(,"ExtraLog":true,"ExtraLogInet":true)")
    {
        // The id array runs from the leaf upwards, so ["u=joe", "a=acme"] is the node that the
        // test later names as "u=joe/a=acme" when it registers the user code.
        world_.sim.op().setTree(bj::array{bj::object{
            {"id", bj::array{"a=acme"}},
            {"app", bj::object{{"descr", "Acme"}}},
            {"nodes", bj::array{bj::object{{"id", bj::array{"u=joe", "a=acme"}}, {"reg", bj::object{{"email", "j@x"}}}}}}}});
        world_.sim.clearReply("vl_cfg");
        world_.sim.op().setRegCode(kIssuedCode);
    }

    // A call that fails counts as not registered, and its response is then not read, so this can
    // be polled while the service is restarting.
    bool registered()
    {
        auto [outcome, cmd] = world_.call<Ipc::SvcRegistered>();
        return outcome.empty() && cmd->resp();
    }

    CfgCmdWorld world_;
    // Built after world_ but before the test body calls start(), so the service's startup is
    // within its view.
    vltest::LogTail log_;
};

TEST_F(LogSecretsTest, NoCodeKeyOrPasswordReachesTheLogWithBothSwitchesOn)
{
    ASSERT_TRUE(world_.start());
    {
        auto [outcome, cmd] = world_.call<Ipc::Register>(kServiceCode, Ipc::Register::SVC, "", "", Cfg::Id());
        ASSERT_EQ(outcome, "");
        EXPECT_EQ(cmd->respErrMsg(), "");
    }
    // The answer to Register does not yet mean that the service counts as registered, hence the
    // polling.
    ASSERT_TRUE(vltest::eventually([&] { return registered(); }));
    {
        auto [outcome, cmd] =
            world_.call<Ipc::Register>(kUserCode, Ipc::Register::USER, "", "joe@example.test", Cfg::Id("u=joe/a=acme"));
        ASSERT_EQ(outcome, "");
        EXPECT_TRUE(cmd->respOK()) << cmd->respErrMsg();
    }
    {
        auto [outcome, cmd] = world_.call<Ipc::GenRegCode>(Cfg::Id("a=acme"), "");
        ASSERT_EQ(outcome, "");
        EXPECT_EQ(cmd->code(), kIssuedCode) << cmd->err();
    }
    {
        auto [outcome, get] = world_.call<Ipc::GetSvcCfg>(false);
        ASSERT_EQ(outcome, "");
        // The current settings are copied, changed in two sections and sent back whole, so the
        // other settings keep their values.
        json::Object settings = get->resp().deepCopy().asObject();
        json::Object inet = settings["inet"].asObject().deepCopy().asObject();
        inet["AuthenticateWithProxy"] = true;
        inet["ProxyUserName"] = "puser";
        inet["ProxyPassword"] = kProxyPass;
        settings["inet"] = inet;
        json::Object email = settings["email"].asObject().deepCopy().asObject();
        email["SmtpUser"] = "suser";
        email["SmtpPass"] = kSmtpPass;
        settings["email"] = email;
        auto [set, cmd] = world_.call<Ipc::SetSvcCfg>(std::move(settings), false);
        ASSERT_EQ(set, "");
        EXPECT_EQ(cmd->err(), "");
    }
    // Being registered is not enough here, as that was already true before the settings changed.
    // The tear down line has to come first, and then a service that answers again.
    ASSERT_TRUE(vltest::eventually([&] { return log_.contains("Svc tear down finished") && registered(); }));

    const std::string log = log_.text();
    // Both switches were on: the calls, their bodies both ways and the commands are traced.
    for (const char* traced : {"Internet POST call to ", "Inet debug data out", "Inet debug data in",
                               "Ipc cmd Register read request contents ", "Ipc cmd Gen Reg Code sending response contents "})
        EXPECT_NE(log.find(traced), std::string::npos) << traced << "\n" << log;
    const std::optional<vlopsim::NodeIdentity> node = world_.sim.op().node();
    ASSERT_TRUE(node);
    // A line from the middle of the node key: whole PEM lines, nothing a cut would hide.
    const std::string& pem = node->key.publicPem;
    // Skips the header line: with its newline at index 26, the key line starts at 27 and runs up
    // to the next newline. An empty line could not pass unnoticed, because finding "" gives 0 and
    // the check below would fail.
    const std::size_t second = pem.find('\n') + 1;
    const std::string keyLine = pem.substr(second, pem.find('\n', second) - second);
    for (const std::string& secret : {std::string(kServiceCode), std::string(kUserCode), std::to_string(kIssuedCode),
                                      keyLine, std::string(kProxyPass), std::string(kSmtpPass)})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

} // namespace
