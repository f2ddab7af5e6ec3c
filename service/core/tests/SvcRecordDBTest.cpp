/*
 * Checks how a service configuration loads its record from the database and saves changes back to
 * it, against a scratch database server started for each test. A Config asks for the record
 * through DBProxies and then waits for it, while the tests plant and read the stored record over a
 * connection of their own, so what they see does not depend on the code under test. Pushed
 * settings, a new registration and settings from the UI are applied, and the record, the settings
 * file, the log and the live object are then compared. Saves are let finish with waitStopped
 * before the record is read.
 */
#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/core/tests/OwnLog.h"
#include "shared/foundation/KeyScramble.h"
#include "shared/foundation/Log.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/net/LoopbackPorts.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using VLSvc::Config;
using VLSvc::DBProxies;

// The line breaks belong to the value: the tests compare a loaded key with this text character by
// character.
const std::string kPem = "-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAu1SU1LfVLPHCozMxH2Mo\n"
                         "-----END PUBLIC KEY-----\n";

// A loopback port where nobody listens.
std::string deadPort()
{
    return std::to_string(testnet::freeTcpPort());
}

// Counts overlapping hits too, because the search resumes one character after the last hit: "aa"
// is found twice in "aaa". An empty part would count the text's length plus one.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The order of the members matters. live_ is built from a file in dir_ that holds the port of
// server_, and proxies_ is built from live_, so each must be declared after what it uses.
// Destruction runs the other way round, and live_ and the server are still there while proxies_
// goes.
class SvcRecordDBTest : public testing::Test, private OwnLog {
protected:
    SvcRecordDBTest() : proxies_(live_) {}
    ~SvcRecordDBTest() override
    {
        // The flag is global, so a value left by one test would carry over into the next one in
        // this process.
        g_LogVerbose = false;
        proxies_.stop();
    }

    // Writes a settings file into the test's own folder and returns its path; the stream is a
    // temporary and is closed before the return, so a Config can read the file at once. Text in
    // more lands just before the closing brace and therefore has to start with a comma. An
    // existing file of the same name is overwritten.
    boost::filesystem::path writeConfig(const std::string& name, const std::string& port, const std::string& more = "")
    {
        const auto file = dir_.path() / name;
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << port << "\"" << more << "}";
        return boost::filesystem::path(file.string());
    }

    // The stored record, read past the service (nullopt when none is stored).
    std::optional<json::Object> stored()
    {
        auto proxy = testdb::dbProxy(server_.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        auto cmd = std::make_shared<Ipc::DB::GetCfgPart>(ex, Config::SVC_RECORD_KEY);
        EXPECT_EQ(ex->run(*proxy, cmd), "");
        // A reply that is not an object counts as no record, which is also how the empty value
        // planted by seed reads back.
        if (!cmd->resp().isObject())
            return std::nullopt;
        return cmd->resp().asObject();
    }

    // Puts the record straight into the database under the key the service uses, replacing an
    // earlier one. A default json::Value stands for no record and so clears what a previous case
    // left behind.
    void seed(const json::Value& record)
    {
        auto proxy = testdb::dbProxy(server_.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        EXPECT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, Config::SVC_RECORD_KEY, record)), "");
    }

    // The request has to come before the wait, which collects its result. The callback never asks
    // for a stop, so false from here means that the load itself failed.
    bool load(Config& cfg)
    {
        cfg.requestSvcRecord(proxies_);
        return cfg.waitSvcRecord(proxies_, [] { return false; });
    }

    testdb::ScratchDBServer server_;
    testfs::TempDir dir_;
    Config live_{writeConfig("VLService.json", server_.port())};
    DBProxies proxies_;
};

TEST_F(SvcRecordDBTest, LoadsTheRecordOrTheDefaults)
{
    vltest::LogTail log;
    ASSERT_TRUE(load(live_));
    EXPECT_FALSE(live_.isEnrolled());
    EXPECT_EQ(live_.inetCfg.srvUrl, Inet::InetCfg::DEFAULT_SITE);
    EXPECT_EQ(live_.cfgUpdateMinutes.load(), 720u);
    EXPECT_EQ(live_.maxSimultaneousUploads.load(), 2u);
    EXPECT_TRUE(log.contains("No service configuration in DB")) << log.text();
    EXPECT_TRUE(log.contains("Upload Node not registered")) << log.text();

    // Counts are stored as differences from the defaults, modulo 2 to the 32nd. The default of 720
    // minutes plus 4294966636 wraps round to 60, and 2 uploads plus 3 gives 5. The key is planted
    // scrambled and must come back as plain PEM text.
    seed(json::Object{{"SrvURL", "https://op.test/"}, {"node_id", 7}, {"key_id", 9},
                      {"key_data", Encrypt::scramblePEMKey(kPem)}, {"cfg_update_mins", 4294966636u},
                      {"max_sync_uploads", 3}});
    // The second load goes into a new object, so the values of live_ checked above stay out of it;
    // proxies_ still works with live_.
    Config next(live_);
    ASSERT_TRUE(load(next));
    EXPECT_EQ(next.inetCfg.srvUrl, "https://op.test/");
    EXPECT_EQ(next.nodeRego, (Config::NodeRego{7, 9, kPem}));
    EXPECT_EQ(next.cfgUpdateMinutes.load(), 60u);
    EXPECT_EQ(next.maxSimultaneousUploads.load(), 5u);
    EXPECT_TRUE(log.contains("Upload Node id: 7\nUpload Key id: 9\nMax concurrent uploads: 5\n"
                             "Re-sync User Config every: 1h:0m"))
        << log.text();
}

// The proxies start on a port without a server and are switched to the real one by a second thread
// after two seconds, while the wait is under way. The wait must survive the failed tries and then
// succeed without a new request.
TEST_F(SvcRecordDBTest, ADatabaseDownForTwoSecondsIsRetriedEverySecond)
{
    Config waiting(writeConfig("down.json", deadPort()));
    Config reachable(writeConfig("up.json", server_.port()));
    proxies_.setConfig(waiting);
    vltest::LogTail log;
    std::thread comesUp([&] {
        std::this_thread::sleep_for(2s);
        proxies_.setConfig(reachable);
    });
    const auto start = std::chrono::steady_clock::now();
    waiting.requestSvcRecord(proxies_);
    const bool loaded = waiting.waitSvcRecord(proxies_, [] { return false; });
    comesUp.join();
    EXPECT_TRUE(loaded);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Tries about one second apart fail at 0 s and 1 s, which gives two warnings. The try near 2 s
    // may fall just before or just after the switch, hence the allowed third.
    const std::size_t warnings = count(log.text(), "Couldn't get service configuration from DB. Trying again...");
    EXPECT_GE(warnings, 2u);
    EXPECT_LE(warnings, 3u);
    EXPECT_TRUE(log.contains("Failed to get service configuration from DB. ")) << log.text();
    // waiting and reachable end with this function, so proxies_ goes back to live_, which outlives
    // it.
    proxies_.setConfig(live_);
}

// With no database to be reached, the stop flag is the one thing that can end the wait, and the
// result must then be false rather than an exception or a load of defaults.
TEST_F(SvcRecordDBTest, AStopDuringTheWaitReturnsFalse)
{
    Config waiting(writeConfig("down.json", deadPort()));
    proxies_.setConfig(waiting);
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(1500ms);
        stop = true;
    });
    waiting.requestSvcRecord(proxies_);
    const bool loaded = waiting.waitSvcRecord(proxies_, [&] { return stop.load(); });
    // Taken before the join on purpose: had the wait given up long before the stop at 1500 ms, the
    // join would have to sit out the rest of the sleep and the 200 ms below would be exceeded.
    const auto stoppedAt = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_FALSE(loaded);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 200ms);
    proxies_.setConfig(live_);
}

TEST_F(SvcRecordDBTest, PushedSettingsChangeTheRecordTheCountsOrTheFile)
{
    // One pushed message and what it must lead to: restart is the expected return value, changes
    // the expected text for the log or user, and check looks at the stored record and the
    // configuration after the save.
    struct Case {
        const char* name;
        bool enrolled;
        json::Object reconfig;
        bool restart;
        std::string changes;
        std::function<void(const std::optional<json::Object>& record, const Config& live)> check;
    };
    const std::string site = Inet::InetCfg::DEFAULT_SITE;
    const Case cases[] = {
        {"SamePrimarySite", true, json::Object{{"primary_site", site}}, false, "",
         [](const std::optional<json::Object>& record, const Config&) { EXPECT_FALSE(record); }},
        {"NewPrimarySite", true, json::Object{{"primary_site", "https://new.test/"}}, true, "server address; ",
         [](const std::optional<json::Object>& record, const Config& live) {
             // A new address goes into the record while the running configuration keeps the old
             // one; the returned true tells the caller that a restart is needed to take it up.
             ASSERT_TRUE(record);
             EXPECT_EQ((*record)["SrvURL"].asStringSafe(), "https://new.test/");
             EXPECT_EQ((*record)["node_id"].asIntSafe(), 7);
             EXPECT_EQ(live.inetCfg.srvUrl, Inet::InetCfg::DEFAULT_SITE);
         }},
        {"ResetOfAnEnrolledService", true, json::Object{{"reset_registration", true}}, true,
         "registration information reset; ",
         [](const std::optional<json::Object>& record, const Config& live) {
             // The record is written again without the registration, yet the running object stays
             // enrolled until the restart.
             ASSERT_TRUE(record);
             EXPECT_FALSE(record->hasField("node_id")) << record->dump();
             EXPECT_TRUE(live.isEnrolled());
         }},
        {"ResetOfAServiceNotEnrolled", false, json::Object{{"reset_registration", true}}, false, "",
         [](const std::optional<json::Object>& record, const Config&) { EXPECT_FALSE(record); }},
        {"CountsAtOnce", true, json::Object{{"cfg_update_mins", 60}, {"max_sync_uploads", 2}}, false,
         "configuration update interval; ",
         [](const std::optional<json::Object>& record, const Config& live) {
             // Counts take effect without a restart. 60 minutes are stored as 60 - 720 = -660,
             // which is 4294966636 modulo 2 to the 32nd. Two uploads equal the default, so that
             // member is left out and is not named among the changes either.
             EXPECT_EQ(live.cfgUpdateMinutes.load(), 60u);
             ASSERT_TRUE(record);
             EXPECT_EQ((*record)["cfg_update_mins"].asIntSafe(), 4294966636);
             EXPECT_FALSE(record->hasField("max_sync_uploads"));
         }},
        {"LoggingAloneRewritesTheFileOnly", true, json::Object{{"enable_logging", true}}, false, "extra logging; ",
         [](const std::optional<json::Object>& record, const Config& live) {
             EXPECT_FALSE(record);
             std::ifstream in(live.filePath().string());
             const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             EXPECT_NE(file.find("\"ExtraLog\": true"), std::string::npos) << file;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed(json::Value());  // no record
        g_LogVerbose = false;
        // Each case has a file named after it, so the rewrite in the logging case cannot touch the
        // file of another.
        Config live(writeConfig(std::string(c.name) + ".json", server_.port()));
        proxies_.setConfig(live);
        ASSERT_TRUE(load(live));
        // Set in memory after the load and not saved, so a record found later can come only from
        // the pushed settings.
        if (c.enrolled)
            live.nodeRego = {7, 9, kPem};
        std::string changes;
        EXPECT_EQ(live.applyServerSettings(c.reconfig, changes, proxies_, nullptr), c.restart);
        EXPECT_EQ(changes, c.changes);
        live.waitStopped();
        c.check(stored(), live);
        // live ends with this round of the loop, so the proxies must be taken off it first.
        proxies_.setConfig(live_);
    }
    g_LogVerbose = false;
}

// The settings that come along with a registration may ask for a reset, but that must not wipe the
// registration just received: it is stored, and the change text does not mention a reset. The
// upload count of 4 is stored as 4 - 2 = 2.
TEST_F(SvcRecordDBTest, ANewRegistrationIsStoredWithTheServerSettingsAndNoReset)
{
    ASSERT_TRUE(load(live_));
    // Filled beforehand to show that the call replaces the text instead of appending to it.
    std::string changes = "stale";
    live_.applyRegistration(changes, {11, 12, kPem}, proxies_,
                            json::Object{{"reset_registration", true}, {"max_sync_uploads", 4}});
    EXPECT_EQ(changes, "new registration; max synchronous uploads; ");
    live_.waitStopped();
    const auto record = stored();
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["node_id"].asIntSafe(), 11);
    EXPECT_EQ((*record)["max_sync_uploads"].asIntSafe(), 2);
    Config next(live_);
    ASSERT_TRUE(load(next));
    EXPECT_EQ(next.nodeRego, (Config::NodeRego{11, 12, kPem}));
}

TEST_F(SvcRecordDBTest, BadPushedOrUiSettingsThrowAfterTheEarlierMembersAndSaveNothing)
{
    ASSERT_TRUE(load(live_));
    std::string changes;
    EXPECT_THROW(live_.applyServerSettings(json::Object{{"primary_site", 5}}, changes, proxies_, nullptr), json::Exc);
    // The members are taken in turn: the minutes are already set to 60 when the string given as
    // upload count throws. The live value stays changed, but nothing reaches the database.
    EXPECT_THROW(live_.applyServerSettings(json::Object{{"cfg_update_mins", 60}, {"max_sync_uploads", "3"}}, changes,
                                           proxies_, nullptr),
                 json::Exc);
    EXPECT_EQ(live_.cfgUpdateMinutes.load(), 60u);
    live_.waitStopped();
    EXPECT_FALSE(stored());

    auto fileText = [&] {
        std::ifstream in(live_.filePath().string());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Compared as text at the end, so even a rewrite with the same settings in another layout
    // would be noticed.
    const std::string fileBefore = fileText();
    EXPECT_THROW(live_.applyUiSettings(json::Object{{"cfg_update_mins", 60}}, proxies_, true), json::Exc);
    EXPECT_THROW(live_.applyUiSettings(json::Object{{"cfg_update_mins", "60"}, {"max_sync_uploads", 2}}, proxies_, true),
                 json::Exc);
    vltest::LogTail log;
    live_.applyUiSettings(json::Object(), proxies_, true);
    EXPECT_TRUE(log.contains("Invalid (empty) configuration update from UI. Ignored")) << log.text();
    live_.waitStopped();
    EXPECT_FALSE(stored());
    EXPECT_EQ(fileText(), fileBefore);
}

// Settings from the UI are split between two places, and a new Config must be able to put them
// together again from the file and the record.
TEST_F(SvcRecordDBTest, UiSettingsAreSavedToTheRecordAndTheFile)
{
    ASSERT_TRUE(load(live_));
    live_.applyUiSettings(json::Object{{"cfg_update_mins", 120},
                                       {"max_sync_uploads", 4},
                                       {"IpcPort", 5000},
                                       {"inet", json::Object{{"SrvURL", "https://ui.test/"}, {"ProxyPassword", "pw-9"}}},
                                       {"rego", json::Object{{"node_id", 3}, {"key_id", 4},
                                                             {"key_data", Encrypt::scramblePEMKey(kPem)}}}},
                          proxies_, true);
    live_.waitStopped();
    const auto record = stored();
    ASSERT_TRUE(record);
    // The proxy password may be in the record only in a form that does not show its text; the load
    // below must still give it back.
    EXPECT_EQ(record->dump().find("pw-9"), std::string::npos) << record->dump();
    // Built from the file's path and not from live_, so the values checked next come from what was
    // saved.
    Config next(live_.filePath());
    EXPECT_EQ(next.ipcPort, 5000);
    ASSERT_TRUE(load(next));
    EXPECT_EQ(next.inetCfg.srvUrl, "https://ui.test/");
    EXPECT_EQ(next.inetCfg.proxyPassword, "pw-9");
    EXPECT_EQ(next.nodeRego, (Config::NodeRego{3, 4, kPem}));
    EXPECT_EQ(next.cfgUpdateMinutes.load(), 120u);
    EXPECT_EQ(next.maxSimultaneousUploads.load(), 4u);
    // The live configuration changes only through the restart.
    EXPECT_EQ(live_.ipcPort, 45677);
    EXPECT_FALSE(live_.isEnrolled());
}

} // namespace
