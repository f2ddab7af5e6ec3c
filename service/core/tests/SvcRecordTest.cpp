/*
 * Checks the service record in memory, without a database: a Config is turned into a record with
 * serializeSvcRecord, and a record is applied to a fresh Config with applySvcRecord. Most tests
 * make this round trip or feed in a record by hand and then look at the fields, the log or the
 * printed text. Two rules run through them: counts are kept as differences from their defaults,
 * and the key and passwords must not appear in clear in records, logs or printed text.
 */
#include "service/core/Config.h"
#include "service/core/tests/OwnLog.h"
#include "shared/foundation/KeyScramble.h"
#include "shared/foundation/Log.h"
#include "tests/support/TempDir.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

namespace {

using VLSvc::Config;

// Kept apart from the PEM frame for searching: a JSON dump escapes line breaks, so the whole of
// kPem would not be found there even if the key had leaked, while this part has none.
const std::string kPemBody = "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAu1SU1LfVLPHCozMxH2Mo";
const std::string kPem = "-----BEGIN PUBLIC KEY-----\n" + kPemBody + "\n-----END PUBLIC KEY-----\n";

class SvcRecordTest : public testing::Test, private OwnLog {
protected:
    // Runs after a failed assertion too, so the global flag does not stay on for later tests.
    void TearDown() override { g_LogVerbose = false; }

    // A configuration without a file, as the service has it before the record loads.
    Config fresh() { return Config(boost::filesystem::path((dir_.path() / "none.json").string())); }

    testfs::TempDir dir_;
};

// The stored number is the value minus its default, modulo 2 to the 32nd: 60 - 720 gives
// 4294966636, 1 - 2 gives 4294967295, and 1440 - 720 gives 720. A difference of zero is not stored
// at all, and a missing member reads back as the default.
TEST_F(SvcRecordTest, CountsAreStoredAsDifferencesModulo2To32)
{
    struct Case {
        std::uint32_t minutes;
        std::uint32_t uploads;
        const char* storedMinutes;  // nullptr: member left out
        const char* storedUploads;
    };
    const Case cases[] = {
        {720, 2, nullptr, nullptr},
        {60, 5, "4294966636", "3"},
        {1440, 1, "720", "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.minutes) + "/" + std::to_string(c.uploads));
        Config cfg = fresh();
        cfg.cfgUpdateMinutes = c.minutes;
        cfg.maxSimultaneousUploads = c.uploads;
        const json::Object record = cfg.serializeSvcRecord();
        EXPECT_EQ(record.hasField("cfg_update_mins"), c.storedMinutes != nullptr);
        EXPECT_EQ(record.hasField("max_sync_uploads"), c.storedUploads != nullptr);
        if (c.storedMinutes) {
            // Compared as decimal text, so a number that came out negative, such as -660, would
            // not pass for its unsigned counterpart.
            EXPECT_EQ(std::to_string(record["cfg_update_mins"].asInt()), c.storedMinutes);
        }
        if (c.storedUploads) {
            EXPECT_EQ(std::to_string(record["max_sync_uploads"].asInt()), c.storedUploads);
        }

        Config loaded = fresh();
        loaded.applySvcRecord(record);
        EXPECT_EQ(loaded.cfgUpdateMinutes.load(), c.minutes);
        EXPECT_EQ(loaded.maxSimultaneousUploads.load(), c.uploads);
    }
}

// A key may arrive as plain PEM text, scrambled or protected. All three must load to the same key,
// and whichever was read, the next save writes the protected form.
TEST_F(SvcRecordTest, KeyDataInEveryStoredFormIsReadAndSavedProtected)
{
    g_LogVerbose = true;  // the trace of a loaded record must not show the secrets either
    vltest::LogTail log;
    Config source = fresh();
    source.nodeRego = {7, 9, kPem};
    // Taken from a real save instead of being written out here, so it is a value this process can
    // read again.
    const std::string protectedKey = source.serializeSvcRecord()["key_data"].asString();
    const struct {
        const char* form;
        std::string stored;
    } forms[] = {{"plain", kPem}, {"scrambled", Encrypt::scramblePEMKey(kPem)}, {"protected", protectedKey}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        Config cfg = fresh();
        cfg.applySvcRecord(json::Object{{"node_id", 7}, {"key_id", 9}, {"key_data", f.stored}});
        EXPECT_TRUE(cfg.isEnrolled());
        EXPECT_EQ(cfg.nodeRego.key, kPem);

        cfg.inetCfg.proxyPassword = "proxy-secret-1";
        cfg.emailCfg.smtpPass = "smtp-secret-2";
        const json::Object saved = cfg.serializeSvcRecord();
        const std::string raw = saved.dump();
        // rfind with position 0 matches only at the start of the string, which makes this a prefix
        // test.
        EXPECT_EQ(saved["key_data"].asString().rfind("vldp1:", 0), 0u);
        // The key is looked for by its body and by the word from its header, so a partial leak is
        // caught as well.
        for (const std::string& secret : {kPemBody, std::string("BEGIN"), std::string("proxy-secret-1"),
                                          std::string("smtp-secret-2")})
            EXPECT_EQ(raw.find(secret), std::string::npos) << secret << " stored in clear: " << raw;

        Config again = fresh();
        again.applySvcRecord(saved);
        EXPECT_EQ(again.nodeRego, cfg.nodeRego);
        EXPECT_EQ(again.inetCfg.proxyPassword, "proxy-secret-1");
        EXPECT_EQ(again.emailCfg.smtpPass, "smtp-secret-2");
    }
    const std::string text = log.text();
    // Proves that the trace was really written; without it the searches below would also pass on
    // an empty log.
    EXPECT_NE(text.find("Service rego from DB: 7,9"), std::string::npos) << text;
    for (const char* secret : {"BEGIN", "proxy-secret-1", "smtp-secret-2", "vldp1:"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " logged: " << text;
    EXPECT_EQ(text.find(kPemBody), std::string::npos) << text;
}

// A member that is of the wrong type or cannot be decrypted is logged by name and treated as
// absent, and loading goes on with the others.
TEST_F(SvcRecordTest, BadMembersAreLoggedOnceAndCountAsMissing)
{
    struct Case {
        const char* name;
        json::Object record;
        const char* logged;
    };
    const Case cases[] = {
        {"UnreadableProtectedKey", json::Object{{"node_id", 7}, {"key_id", 9}, {"key_data", "vldp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}},
         "\"key_data\" cannot be read"},
        {"UnreadableProtectedPassword", json::Object{{"node_id", 7}, {"key_id", 9}, {"key_data", kPem},
                                                     {"ProxyPassword", "vldp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}},
         "\"ProxyPassword\" cannot be read"},
        {"NodeIdAsString", json::Object{{"node_id", "7"}, {"key_id", 9}, {"key_data", kPem}}, "\"node_id\" is not an integer"},
        {"CountAsString", json::Object{{"cfg_update_mins", "60"}}, "\"cfg_update_mins\" is not an integer"},
        {"KeyAsNumber", json::Object{{"node_id", 7}, {"key_id", 9}, {"key_data", 5}}, "\"key_data\" is not a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vltest::LogTail log;
        Config cfg = fresh();
        cfg.applySvcRecord(c.record);
        const std::string text = log.text();
        const auto first = text.find(c.logged);
        ASSERT_NE(first, std::string::npos) << text;
        // The search resumes one character past the first hit, so a second message for the same
        // member fails here.
        EXPECT_EQ(text.find(c.logged, first + 1), std::string::npos) << "logged twice:\n" << text;
        // The message names the member but must not repeat its stored value.
        EXPECT_EQ(text.find("vldp1:"), std::string::npos) << text;
        EXPECT_EQ(cfg.cfgUpdateMinutes.load(), 720u);
        EXPECT_EQ(cfg.inetCfg.proxyPassword, "");
        // A lost proxy password leaves the three registration members intact, so the service stays
        // enrolled. In the other cases the node id, the key or the whole registration is missing.
        if (std::string(c.name) == "UnreadableProtectedPassword")
            EXPECT_TRUE(cfg.isEnrolled());
        else
            EXPECT_FALSE(cfg.isEnrolled());
    }
}

TEST_F(SvcRecordTest, PrintShowsTheEnrolmentAndTheCounts)
{
    Config cfg = fresh();
    // An empty record and a node id of 0 must print alike: with id 0 the service counts as not
    // registered, even though a key is present.
    for (const json::Object& record : {json::Object(), json::Object{{"node_id", 0}, {"key_id", 9}, {"key_data", kPem}}}) {
        cfg.applySvcRecord(record);
        const std::string text = cfg.svcRecordPrint();
        EXPECT_EQ(text.rfind("Config:\n", 0), 0u);
        const std::string tail = "Upload Node not registered\nMax concurrent uploads: 2\nRe-sync User Config every: 12h:0m\n";
        // Guards the subtraction in the next line, which would wrap round on a shorter text and
        // make substr throw.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
    // A difference may also be given as a plain negative number: 720 - 675 leaves 45 minutes,
    // printed as 0h:45m.
    cfg.applySvcRecord(json::Object{{"node_id", 7}, {"key_id", 9}, {"key_data", kPem}, {"cfg_update_mins", -675}});
    const std::string text = cfg.svcRecordPrint();
    const std::string tail = "Upload Node id: 7\nUpload Key id: 9\nMax concurrent uploads: 2\nRe-sync User Config every: 0h:45m\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find(kPemBody), std::string::npos);
}

// The argument chooses the reader: with true the registration comes as a rego object with the
// scrambled key, with false only the node id is given and no key in any form. Before enrolment
// neither appears.
TEST_F(SvcRecordTest, UiSettingsGiveTheDesktopTheNodeAndTheAdministrationToolTheScrambledKey)
{
    Config cfg = fresh();
    cfg.cfgUpdateMinutes = 60;
    cfg.dbHost = "db.lan";
    json::Object notEnrolled = cfg.getUiSettings(true);
    EXPECT_EQ(notEnrolled["cfg_update_mins"].asInt(), 60);
    EXPECT_EQ(notEnrolled["max_sync_uploads"].asInt(), 2);
    EXPECT_EQ(notEnrolled["DBHost"].asString(), "db.lan");
    EXPECT_FALSE(notEnrolled.hasField("IpcPort"));
    EXPECT_FALSE(notEnrolled.hasField("rego"));
    EXPECT_FALSE(notEnrolled.hasField("node_id"));

    cfg.nodeRego = {7, 9, kPem};
    const json::Object desktop = cfg.getUiSettings(false);
    EXPECT_EQ(desktop["node_id"].asInt(), 7);
    EXPECT_FALSE(desktop.hasField("rego"));
    EXPECT_EQ(desktop.dump().find(kPemBody), std::string::npos);

    const json::Object admin = cfg.getUiSettings(true);
    EXPECT_FALSE(admin.hasField("node_id"));
    const json::Object rego = admin["rego"].asObject();
    EXPECT_EQ(rego["node_id"].asInt(), 7);
    EXPECT_EQ(rego["key_id"].asInt(), 9);
    // The assertion stops the test before unscrambling a text that is not in the scrambled form.
    ASSERT_TRUE(Encrypt::isScrambled(rego["key_data"].asString()));
    EXPECT_EQ(Encrypt::unscramblePEMKey(rego["key_data"].asString()), kPem);
}

} // namespace
