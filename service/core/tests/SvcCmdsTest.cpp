// The visits of the service's own settings and state: GetSvcCfg, SetSvcCfg and
// SvcRegistered, sent by the real client over loopback to the service in this process.
#include "service/core/Config.h"
#include "service/core/tests/SvcHarness.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/foundation/KeyScramble.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using svctest::count;

const std::string kPem = "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAu1SU1LfVLPHCozMxH2Mo\n"
                         "-----END PUBLIC KEY-----\n";

// The key is stored scrambled, the form in which GetSvcCfg hands it back; the view test
// unscrambles it before comparing it with kPem.
json::Object enrolledRecord()
{
    return json::Object{{"SrvURL", "https://op.test/"},
                        {"node_id", 7},
                        {"key_id", 9},
                        {"key_data", Encrypt::scramblePEMKey(kPem)}};
}

// The helpers share one SvcCall and one proxy, made at first use. The proxy is kept across a
// restart of the service on the same port.
class SvcCmdsTest : public svctest::SvcTest {
protected:
    json::Object getSvcCfg(bool fromOpsDesk)
    {
        auto cmd = std::make_shared<Ipc::GetSvcCfg>(call_, fromOpsDesk);
        EXPECT_EQ(call_->run(proxy(), cmd), "");
        // A copy of its own: the proxy's thread still holds the command.
        return cmd->resp().deepCopy().asObject();
    }

    bool registered()
    {
        auto cmd = std::make_shared<Ipc::SvcRegistered>(call_);
        EXPECT_EQ(call_->run(proxy(), cmd), "");
        return cmd->resp();
    }

    // Takes the settings over: the proxy's thread ends the command and its JSON.
    std::string setSvcCfg(json::Object settings, bool fromOpsDesk)
    {
        // The result tells only that the command was answered. An ignored update also gives an
        // empty text, so a test must look at the log or at the settings afterwards.
        return call_->run(proxy(), std::make_shared<Ipc::SetSvcCfg>(call_, std::move(settings), fromOpsDesk));
    }

    Ipc::SvcProxy& proxy()
    {
        if (!proxy_)
            proxy_ = svctest::svcProxy(port_);
        return *proxy_;
    }

    std::string fileText() const
    {
        std::ifstream in((dir_.path() / "VLService.json").string());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<vldemo::SvcCall> call_ = std::make_shared<vldemo::SvcCall>();
    std::unique_ptr<Ipc::SvcProxy> proxy_;
};

// What the service tells about its enrolment, by record, administration peers and the
// asking tool.
struct EnrolmentCase {
    const char* name;
    bool enrolled;
    const char* adminPeers;  // JSON array text; empty: the default (loopback)
    bool fromOpsDesk;
    bool rego;    // GetSvcCfg carries the enrolment with its key
    bool nodeId;  // GetSvcCfg carries only the node id
};

class EnrolmentViewTest : public SvcCmdsTest, public testing::WithParamInterface<EnrolmentCase> {};

TEST_P(EnrolmentViewTest, TheEnrolmentIsShownAsThePeerMaySeeIt)
{
    const EnrolmentCase& c = GetParam();
    // The record has to be in the database before the service starts, as the start reads it from
    // there.
    if (c.enrolled)
        seedRecord(enrolledRecord());
    auto run = startSvc(*c.adminPeers ? std::string(R"(,"AdminPeers":)") + c.adminPeers : std::string());

    // SvcRegistered does not depend on the peer: the case outside the administration peers still
    // expects true here, though the key is withheld from it below.
    EXPECT_EQ(registered(), c.enrolled);
    const json::Object cfg = getSvcCfg(c.fromOpsDesk);
    EXPECT_EQ(cfg.hasField("rego"), c.rego) << cfg.dump();
    EXPECT_EQ(cfg.hasField("node_id"), c.nodeId) << cfg.dump();
    if (c.rego) {
        EXPECT_EQ(cfg["rego"].asObject()["node_id"].asInt(), 7);
        EXPECT_EQ(Encrypt::unscramblePEMKey(cfg["rego"].asObject()["key_data"].asString()), kPem);
    }
    if (c.nodeId) {
        EXPECT_EQ(cfg["node_id"].asInt(), 7);
    }
    EXPECT_EQ(cfg["cfg_update_mins"].asInt(), 720) << "the real counts, always";
}

INSTANTIATE_TEST_SUITE_P(
    Views, EnrolmentViewTest,
    testing::Values(EnrolmentCase{"NotEnrolled", false, "", true, false, false},
                    EnrolmentCase{"AdminToolOnLoopback", true, "", true, true, false},
                    EnrolmentCase{"AdminToolOutsideTheAdminPeers", true, R"(["10.0.0.0/8"])", true, false, true},
                    EnrolmentCase{"OtherClient", true, "", false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SvcCmdsTest, SvcRegisteredAnswersAnEmptyObjectOrTrueOnTheWire)
{
    // The order matters: both passes use the same database, and a record seeded for the first
    // would still be there for the second.
    for (const bool enrolled : {false, true}) {
        SCOPED_TRACE(enrolled);
        if (enrolled)
            seedRecord(enrolledRecord());
        auto run = startSvc();
        auto cmd = std::make_shared<Ipc::SvcRegistered>(call_);
        ASSERT_EQ(call_->run(proxy(), cmd), "");
        // False is not written at all, so the body is an empty object; registered() still reads
        // that as false.
        EXPECT_EQ(std::string(cmd->body()), enrolled ? R"({"resp":true})" : "{}");
        // The next pass runs a new service, so the proxy to this one is dropped and proxy()
        // connects afresh.
        proxy_.reset();
    }
}

TEST_F(SvcCmdsTest, SetSvcCfgStoresTheSettingsAnswersAndRestarts)
{
    auto run = startSvc();
    // The update starts from the settings the service reports, so it carries the whole set with
    // three values changed.
    json::Object settings = getSvcCfg(false);
    {
        // The nested object is changed as a value of its own and put back under its key. The block
        // ends its life before the settings go to the command, whose JSON the proxy's thread ends.
        json::Object inet = settings["inet"].asObjectSafe();
        inet["SrvURL"] = "https://one.test/";
        settings["inet"] = inet;
    }
    settings["max_sync_uploads"] = 4;
    settings["ConnectionMaxIdleTime"] = 300;
    EXPECT_EQ(setSvcCfg(std::move(settings), false), "");
    // The line is logged once per pass, so the second one proves the restart. Waiting for the port
    // alone could be satisfied by the old pass, which may still accept connections when the answer
    // arrives.
    ASSERT_TRUE(waitLogged("Local Svc Config:", 2));
    ASSERT_TRUE(run->waitServing(port_));

    // The search moves on after each part, so the "Local Svc Config:" found here is the one after
    // the tear-down, not the one from the first start.
    EXPECT_TRUE(svctest::inOrder(log_.text(), {"Service configuration change from IP 127.0.0.1 (C:", "Svc restarting...",
                               "Svc tear down finished", "Local Svc Config:", "Maximum connection idle time: 300"}))
        << log_.text();
    const json::Object after = getSvcCfg(false);
    EXPECT_EQ(after["max_sync_uploads"].asInt(), 4);
    EXPECT_EQ(after["inet"].asObject()["SrvURL"].asString(), "https://one.test/");
    // The harness writes no such member, so finding it shows that the service rewrote its file.
    EXPECT_NE(fileText().find("\"ConnectionMaxIdleTime\": 300"), std::string::npos) << fileText();
}

TEST_F(SvcCmdsTest, AnEmptySetSvcCfgIsRefusedWithALineAndTheServiceStillRestarts)
{
    auto run = startSvc();
    // The refusal is not visible to the client, whose call ends without an error; only the log
    // line tells of it.
    EXPECT_EQ(setSvcCfg(json::Object(), false), "");
    EXPECT_TRUE(waitLogged("Invalid (empty) configuration update from UI. Ignored"));
    EXPECT_TRUE(waitLogged("Local Svc Config:", 2));
    EXPECT_TRUE(run->waitServing(port_));
    EXPECT_EQ(getSvcCfg(false)["cfg_update_mins"].asInt(), 720);
}

// "rego" is taken only from a peer that may administer the service.
struct RegoCase {
    const char* name;
    const char* adminPeers;
    bool taken;
};

class RegoTest : public SvcCmdsTest, public testing::WithParamInterface<RegoCase> {};

TEST_P(RegoTest, TheEnrolmentIsTakenOnlyFromAnAdministrationPeer)
{
    const RegoCase& c = GetParam();
    auto run = startSvc(*c.adminPeers ? std::string(R"(,"AdminPeers":)") + c.adminPeers : std::string());
    json::Object settings = getSvcCfg(true);
    // No record was seeded, so the service starts unenrolled and a true from registered() later
    // can come only from this object.
    settings["rego"] = json::Object{{"node_id", 21}, {"key_id", 22}, {"key_data", Encrypt::scramblePEMKey(kPem)}};
    EXPECT_EQ(setSvcCfg(std::move(settings), true), "");
    ASSERT_TRUE(waitLogged("Local Svc Config:", 2));
    ASSERT_TRUE(run->waitServing(port_));
    EXPECT_EQ(registered(), c.taken);
    EXPECT_EQ(log_.contains("Registration data from IP 127.0.0.1 (C:"), !c.taken) << log_.text();
}

INSTANTIATE_TEST_SUITE_P(Peers, RegoTest,
                         testing::Values(RegoCase{"Loopback", "", true},
                                         RegoCase{"OutsideTheAdminPeers", R"(["192.0.2.0/24"])", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
