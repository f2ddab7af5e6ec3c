/*
 * Builds DBServer::Settings from a config.json written for the test at hand and compares its
 * fields, derived folders and describe() text with literals. In the SettingsFile tests, SetUp
 * first makes an empty root, then load() writes the JSON and constructs the settings from that
 * root, so a test can load several texts in turn. The expected values show how a bad value is
 * treated: cut to a limit, replaced by the default, or ending the reading of further keys. The
 * DBName and DBExcText tests call the name helpers and the exception directly and need no folder.
 */
#include "VLDBServer/DBExc.h"
#include "VLDBServer/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A default root of its own with the given config.json (none when text is empty).
class SettingsFile : public ::testing::Test {
protected:
    // The root carries the name of the running test, so tests don't see each other's files. It is
    // emptied first because a config.json left by an earlier run would be read by the tests that
    // expect defaults. VL_PROGRAMDATA must be set, since a path cannot be built from a null
    // pointer.
    void SetUp() override
    {
        root_ = fs::path(std::getenv("VL_PROGRAMDATA")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    DBServer::Settings load(const std::string& text)
    {
        // Empty text writes nothing but also removes nothing, so load("") has to come before any
        // other load in a test. The temporary stream closes at the end of its statement, so the
        // text is on disk before Settings reads it.
        if (!text.empty())
            std::ofstream(root_ / "config.json") << text;
        return DBServer::Settings(root_.string());
    }
    std::string root() const { return root_.string() + "/"; }

    fs::path root_;
};

TEST_F(SettingsFile, DefaultsWithoutFile)
{
    auto s = load("");
    EXPECT_EQ(s.DBRoot, root());
    EXPECT_EQ(s.DBLogRoot, root());
    EXPECT_EQ(s.BackupFolder, root() + "db.backup/");
    const std::string text = s.describe();
    EXPECT_NE(text.find("TCP listening port: 45678\n"), std::string::npos);
    EXPECT_NE(text.find("maximum active dbs: 1024\n"), std::string::npos);
    EXPECT_NE(text.find("db backup folder: \"" + root() + "db.backup/\"\n"), std::string::npos);
    EXPECT_NE(text.find("db engine event logging: disabled"), std::string::npos);
    EXPECT_EQ(s.dbFolder("x"), root() + "x/");
    EXPECT_EQ(s.tempFolder("x"), root() + "db.temp/x/");
    EXPECT_EQ(s.backupFilePath("x"), root() + "db.backup/x.vlbak");
}

TEST_F(SettingsFile, FoldersAreNormalisedAndBackupFollowsRoot)
{
    // In JSON the doubled backslash is a single one, so the value read is /data\vl. With no
    // BackupFolder given, the backup folder is placed under the configured DBRoot, not under the
    // default root.
    auto s = load(R"({"DBRoot": "/data\\vl", "DBLogRoot": "/logs"})");
    EXPECT_EQ(s.DBRoot, "/data/vl/");
    EXPECT_EQ(s.DBLogRoot, "/logs/");
    EXPECT_EQ(s.logFolder("x"), "/logs/x/");
    EXPECT_EQ(s.BackupFolder, "/data/vl/db.backup/");

    // The two texts differ only by the final slash and count as the same folder. A backup folder
    // equal to DBRoot is replaced by db.backup/ below it, which keeps archives apart from the
    // database folders.
    auto same = load(R"({"DBRoot": "/data/vl", "BackupFolder": "/data/vl/"})");
    EXPECT_EQ(same.BackupFolder, "/data/vl/db.backup/");
    auto own = load(R"({"DBRoot": "/data/vl", "BackupFolder": "/bak"})");
    EXPECT_EQ(own.BackupFolder, "/bak/");
}

TEST_F(SettingsFile, AllowedBackupFoldersAreNormalisedAndOnlyFolderTextsCount)
{
    EXPECT_EQ(load("").backupFolders(), std::vector<std::string>{root() + "db.backup/"});
    // The number and the empty text are dropped without ending the list: /srv/arch/ after them
    // still counts. The backup folder itself comes first.
    auto s = load(R"({"BackupFolder": "/bak", "AllowedBackupFolders": ["/mnt\\tapes", 7, "", "/srv/arch/"]})");
    EXPECT_EQ(s.backupFolders(), (std::vector<std::string>{"/bak/", "/mnt/tapes/", "/srv/arch/"}));
    EXPECT_NE(s.describe().find("allowed backup folder: \"/mnt/tapes/\"\n"), std::string::npos);
    // Not a list: no folder besides the backup folder, and the keys before it stay.
    auto text = load(R"({"SuppressCleanupSecs": 5, "AllowedBackupFolders": "/mnt"})");
    EXPECT_EQ(text.backupFolders(), std::vector<std::string>{root() + "db.backup/"});
    EXPECT_EQ(text.SuppressCleanupSecs, 5u);
}

TEST_F(SettingsFile, LimitsAndPrefixPadding)
{
    // 5000 is cut to 1024 and 40000 to 30000, while -1 gives 1024 rather than a huge unsigned
    // number. The prefix always has three characters in these cases: "ab" is padded to "ab_",
    // "abcdef" is cut to "abc" and "" becomes "___".
    struct Case {
        const char* json;
        std::uint64_t dbs, perDb;
        const char* prefix;
    } cases[] = {
        {R"({"MaxActiveDBs": 5000, "MaxActiveClientsPerDB": 40000, "DBFilesPrefix": "ab"})", 1024, 30000, "ab_"},
        {R"({"MaxActiveDBs": -1, "DBFilesPrefix": "abcdef"})", 1024, 1024, "abc"},
        {R"({"MaxActiveDBs": 4, "MaxActiveClientsPerDB": 7, "DBFilesPrefix": ""})", 4, 7, "___"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto s = load(c.json);
        EXPECT_EQ(s.MaxActiveDBs, c.dbs);
        EXPECT_EQ(s.MaxActiveClientsPerDB, c.perDb);
        EXPECT_EQ(s.DBFilesPrefix, c.prefix);
    }
}

TEST_F(SettingsFile, ServerPortOutOfRangeKeepsTheDefault)
{
    // Narrowed to 16 bits, 65536 would become 0 and 4294967297 would become 1, both valid ports,
    // so the range must be checked on the wide value. 0 is in range and is kept.
    struct Case {
        const char* port;
        std::uint16_t served;
    } cases[] = {{"70000", 45678}, {"65536", 45678}, {"-1", 45678}, {"4294967297", 45678}, {"65535", 65535}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        auto s = load(std::string(R"({"ServerPort": )") + c.port + R"(, "MaxActiveDBs": 3})");
        EXPECT_EQ(s.ServerPort, c.served);
        EXPECT_EQ(s.MaxActiveDBs, 3u) << "later keys are still read";
    }
}

TEST_F(SettingsFile, WrongTypeKeepsEarlierKeysAndDefaultsAfter)
{
    // Unlike a number out of range, a value of the wrong type ends the reading: MaxActiveDBs stays
    // 1024 although the file says 3. The backup folder is still derived from the DBRoot read
    // before the failure.
    auto s = load(R"({"DBRoot": "/d", "ServerPort": "1", "MaxActiveDBs": 3, "DBFileName": "x.edb"})");
    EXPECT_EQ(s.DBRoot, "/d/");
    EXPECT_EQ(s.BackupFolder, "/d/db.backup/");
    EXPECT_EQ(s.ServerPort, 45678);
    EXPECT_EQ(s.MaxActiveDBs, 1024u);
    EXPECT_EQ(s.DBFileName, "vldb.edb");

    auto broken = load("{not json");
    EXPECT_EQ(broken.DBRoot, root());
}

TEST(DBName, NormalisedOrRefused)
{
    EXPECT_EQ(DBServer::checkDBName("Sales"), "sales");
    EXPECT_EQ(DBServer::checkDBName("ÄRGER"), "ärger");
    EXPECT_EQ(DBServer::checkDBName(""), "root.db");
    EXPECT_EQ(DBServer::checkDBName(".temp"), ".temp");
    // The mixed-case "DB.Backup" shows that reserved names are refused whatever their case; a
    // database of that name would share its folder with the archives. The explicit length 3 keeps
    // the NUL inside the name, where a plain literal would end at "a".
    for (const std::string& bad : std::vector<std::string>{"a/b", "a\\b", "c:", "*", "?", "a|b", "\"", ">", "<", ".", "..", "DB.Backup", "db.temp",
                            std::string("a\0b", 3), std::string("a\nb"), std::string(201, 'x')}) {
        try {
            DBServer::checkDBName(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const DB::DBExc& e) {
            // what() is a C string: a NUL in the name ends the text there.
            const std::string expected = "Database name \"" + bad + "\" is invalid";
            // For the name with a NUL the expected text is cut to: Database name "a. For the
            // others find() returns npos and substr keeps the whole text.
            EXPECT_EQ(std::string(e.what()), expected.substr(0, expected.find('\0')));
            EXPECT_EQ(e.code(), DB::DBExc::OWN_ERROR);
        }
    }
    EXPECT_NO_THROW(DBServer::checkDBName(std::string(200, 'x')));
}

TEST(DBName, BackupFileNames)
{
    EXPECT_EQ(DBServer::backupFileName("a"), "a.vlbak");
    // The extension is matched without regard to case, but the name in front keeps its own:
    // lowering it is left to checkDBName. An empty result means the file is not a backup.
    EXPECT_EQ(DBServer::dbNameFromBackupFile("Sales.VLBAK"), "Sales");
    EXPECT_EQ(DBServer::dbNameFromBackupFile("sales.zip"), "");
    EXPECT_EQ(DBServer::dbNameFromBackupFile("bak"), "");
    // Adding a slash here would turn "no folder" into the root of the file system.
    EXPECT_EQ(DBServer::normaliseFolder(""), "");
}

TEST(DBExcText, EngineForm)
{
    DB::DBExc e(-1102, "Transaction", 42);
    EXPECT_STREQ(e.what(), "DB Engine error -1102, file \"Transaction\", line 42");
    EXPECT_EQ(e.code(), -1102);
    DB::DBExc copy = e;
    EXPECT_EQ(copy.code(), -1102);
}

} // namespace
