/*
 * Checks how the service's JSON configuration file is read, printed and written back. Most tests
 * put raw bytes into a file in a temporary directory, build a Config from it and compare fields,
 * log lines or the resulting file text. Failures to read or save show up as log lines and not as
 * exceptions, so a LogTail is made before the step whose line it has to show. The last test kills
 * a process in the middle of its saves and checks that the file is still whole.
 */
#include "service/core/Config.h"
#include "service/core/tests/OwnLog.h"
#include "service/core/ConfigFile.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/inet/ThreadInet.h"
#include "tests/support/TempDir.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

namespace {

using VLSvc::Config;

// Restores the two process-wide switches a configuration sets.
class ConfigTest : public testing::Test, private OwnLog {
protected:
    // Without this a case that turns tracing on would leave it on for the tests that follow in the
    // same process.
    void TearDown() override
    {
        g_LogVerbose = false;
        Inet::g_curlDbgLog = false;
    }

    // The temporary directory has a std path and Config takes a boost one, so the conversion goes
    // through a string.
    boost::filesystem::path file() const { return boost::filesystem::path((dir_.path() / "VLService.json").string()); }

    // Binary mode keeps the bytes as given, byte order mark included, and truncation drops
    // whatever an earlier case left.
    void writeRaw(const std::string& bytes) const
    {
        std::ofstream out(file().string(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string readRaw() const
    {
        std::ifstream in(file().string(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    testfs::TempDir dir_;
};

// One file content and the values expected after reading it. A null content means that no file
// exists.
struct ReadCase {
    const char* name;
    const char* content;
    // The low 16 bits of the number, with 0 replaced by 45677: 65537 gives 1, while 65536 gives 0
    // and so 45677.
    std::uint16_t ipcPort;
    // 0 is Sunday and 6 Saturday; a number outside that range, such as 7 or -1, becomes 0.
    unsigned weekDay;
    // The low byte of the number, replaced by 1 when above 23: 280 gives 24 and so 1, but 256
    // gives 0, which is a valid hour.
    unsigned hour;
    // "localhost" when there is no file or it cannot be parsed as an object, but empty when a
    // readable file lacks the key.
    const char* dbHost;
    bool warned;  // "Failed to read config file! " logged
};

// Lets a failing case be reported by its name instead of a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// A value of the wrong type is not treated alike everywhere. A port given as a string counts as 0
// without a warning, whereas a string for the hour or for a timeout ends the reading with one.
// What was read before that point stays: with "DBCleanupHour":"4" the port 5000, the host db1 and
// week day 3 are kept and the hour remains 1. A file that is malformed or holds an array leaves
// every value at its default.
const ReadCase kReadCases[] = {
    {"Missing", nullptr, 45677, 0, 1, "localhost", false},
    {"PortZero", R"({"IpcPort":0})", 45677, 0, 1, "", false},
    {"Port65536WrapsToZero", R"({"IpcPort":65536})", 45677, 0, 1, "", false},
    {"Port65537KeepsLow16Bits", R"({"IpcPort":65537})", 1, 0, 1, "", false},
    {"PortOfWrongTypeIsZero", R"({"IpcPort":"5000"})", 45677, 0, 1, "", false},
    {"WeekDaySeven", R"({"DBCleanupWeekDay":7,"DBCleanupHour":3})", 45677, 0, 3, "", false},
    {"WeekDayMinusOne", R"({"DBCleanupWeekDay":-1})", 45677, 0, 1, "", false},
    {"WeekDaySaturday", R"({"DBCleanupWeekDay":6,"DBCleanupHour":23})", 45677, 6, 23, "", false},
    {"Hour24", R"({"DBCleanupHour":24})", 45677, 0, 1, "", false},
    {"Hour280KeepsLowByte24", R"({"DBCleanupHour":280})", 45677, 0, 1, "", false},
    {"Hour256IsMidnight", R"({"DBCleanupHour":256})", 45677, 0, 0, "", false},
    {"HourAsStringStopsAfterEarlierKeys", R"({"IpcPort":5000,"DBHost":"db1","DBCleanupWeekDay":3,"DBCleanupHour":"4"})",
     5000, 3, 1, "db1", true},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"IpcPort\":5001,\"DBHost\":\"db2\"}", 5001, 0, 1, "db2", false},
    {"Malformed", R"({"IpcPort":5002,)", 45677, 0, 1, "localhost", true},
    {"TopLevelArray", R"([{"IpcPort":5003}])", 45677, 0, 1, "localhost", true},
    {"WrongTimeoutType", R"({"IpcPort":5004,"DBConnTimeouts":{"connect":"x"},"DBPort":"1"})", 5004, 0, 1, "", true},
};

class ConfigRead : public ConfigTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ConfigRead, AppliesTheLowBitAndRangeRules)
{
    const ReadCase& c = GetParam();
    if (c.content)
        writeRaw(c.content);
    vltest::LogTail log;
    Config cfg(file());
    EXPECT_EQ(cfg.ipcPort, c.ipcPort);
    EXPECT_EQ(cfg.dbCleanupWeekDay, c.weekDay);
    EXPECT_EQ(cfg.dbCleanupHour, c.hour);
    EXPECT_EQ(cfg.dbHost, c.dbHost);
    EXPECT_EQ(log.contains("Failed to read config file! "), c.warned) << log.text();
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ConfigRead, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, PrintLinesAreExact)
{
    struct Case {
        const char* content;
        std::string expected;  // after the version line
    };
    // An empty DBPort falls back to 45678 and an idle time of 0 to 600, while hour 0 is printed as
    // it stands. The CURL line appears only when tracing is enabled.
    const Case cases[] = {
        {R"({"IpcForceIP4":true,"DBPort":"","ConnectionMaxIdleTime":0,"DBCleanupWeekDay":2,"DBCleanupHour":0})",
         "Accept Port: 45677\nIP4 is forced\nDB Host: \nDB Port: 45678\nMaximum connection idle time: 600\n"
         "Discovery is enabled\nTracing disabled\nCleanup check every Tuesday 0 o'clock\n"},
        {R"({"IpcPort":6000,"DBHost":"db.lan","DBPort":"7000","ConnectionMaxIdleTime":30,"DisableDiscovery":true,
             "ExtraLog":true,"ExtraLogInet":true,"DBCleanupWeekDay":5,"DBCleanupHour":22})",
         "Accept Port: 6000\nIP4 is not forced\nDB Host: db.lan\nDB Port: 7000\nMaximum connection idle time: 30\n"
         "Discovery is disabled\nTracing enabled\nCURL trace enabled\nCleanup check every Friday 22 o'clock\n"},
        // The traffic trace follows only verbose logging: alone it stays off.
        {R"({"ExtraLogInet":true})",
         "Accept Port: 45677\nIP4 is not forced\nDB Host: \nDB Port: 45678\nMaximum connection idle time: 600\n"
         "Discovery is enabled\nTracing disabled\nCleanup check every Sunday 1 o'clock\n"},
        {R"({"ExtraLog":true})",
         "Accept Port: 45677\nIP4 is not forced\nDB Host: \nDB Port: 45678\nMaximum connection idle time: 600\n"
         "Discovery is enabled\nTracing enabled\nCURL trace disabled\nCleanup check every Sunday 1 o'clock\n"},
    };
    for (const Case& c : cases) {
        // Starting from true makes the cases that expect false prove that the switch is cleared
        // and not merely left alone.
        Inet::g_curlDbgLog = true;  // a leftover from an earlier configuration
        writeRaw(c.content);
        Config cfg(file());
        EXPECT_EQ(cfg.print(), "Version: " + Platform::inst().exeVersion() + "\n" + c.expected) << c.content;
        // The expectation is taken from the case's text, so it holds only if both keys stand side
        // by side in this order, as in the second case.
        EXPECT_EQ(Inet::g_curlDbgLog, std::string(c.content).find("\"ExtraLog\":true,\"ExtraLogInet\":true") !=
                                          std::string::npos);
    }
}

TEST_F(ConfigTest, SaveKeepsUnknownKeysDropsDefaultsAndNeverAddsReadOnlyKeys)
{
    // An empty before means that the file does not exist when the configuration is loaded.
    struct Case {
        const char* name;
        std::string before;
        std::function<void(Config&)> change;
        std::string after;
    };
    // The results are compared as exact text, so the order of the keys counts too. In the first
    // case ExtraLogInet is dropped although it was true, in a file without ExtraLog.
    const Case cases[] = {
        {"DefaultsRemovedUnknownKept",
         R"({"Custom":{"a":[1,2]},"IpcPort":45677,"DBHost":"localhost","DBPort":"45678","ConnectionMaxIdleTime":600,
             "IpcForceIP4":false,"ExtraLogInet":true,"DBCleanupHour":4,"AdminPeers":["10.0.0.0/8"],"Zeta":1})",
         [](Config&) {},
         "{\n    \"Custom\": {\n        \"a\": [\n            1,\n            2\n        ]\n    },\n"
         "    \"DBCleanupHour\": 4,\n    \"AdminPeers\": [\n        \"10.0.0.0/8\"\n    ],\n    \"Zeta\": 1\n}\n"},
        {"ChangedValuesWrittenInPlaceNewOnesAppended", R"({"Zeta":1,"DBHost":"a"})",
         [](Config& cfg) {
             // DBHost is already in the file and keeps its place there; the port and the discovery
             // switch are new and go to the end.
             cfg.dbHost = "b";
             cfg.ipcPort = 5000;
             cfg.disableDiscovery = true;
             // This value and the next are changed in memory only: saving does not write their
             // keys, so neither appears in the expected text.
             cfg.dbCleanupWeekDay = 3;
             cfg.inetRequestTimeoutSecs = 9;
         },
         "{\n    \"Zeta\": 1,\n    \"DBHost\": \"b\",\n    \"IpcPort\": 5000,\n    \"DisableDiscovery\": true\n}\n"},
        {"ByteOrderMarkSavedLikeNone", "\xEF\xBB\xBF{\"Zeta\":1,\"DBHost\":\"a\"}", [](Config&) {},
         "{\n    \"Zeta\": 1,\n    \"DBHost\": \"a\"\n}\n"},
        {"MissingFile", "", [](Config& cfg) { cfg.dbPort = "1"; }, "{\n    \"DBPort\": \"1\"\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the case without a file would load what the case before it saved.
        std::filesystem::remove(file().string());
        if (!c.before.empty())
            writeRaw(c.before);
        Config cfg(file());
        c.change(cfg);
        cfg.saveFile();
        EXPECT_EQ(readRaw(), c.after);
    }
}

TEST_F(ConfigTest, SaveOfAnUnreadableFileLeavesItAsItWas)
{
    writeRaw(R"({"IpcPort":5000,)");
    Config cfg(file());
    // A changed value makes a save that wrote the file anyway visible in the comparison below.
    cfg.dbHost = "elsewhere";
    // Made after the load, which logs a warning of its own about the same malformed file.
    vltest::LogTail log;
    cfg.saveFile();
    EXPECT_EQ(readRaw(), R"({"IpcPort":5000,)");
    EXPECT_TRUE(log.contains("Failed to save config file! ")) << log.text();
}

TEST_F(ConfigTest, LdapApplicationReplacesBothServerAddresses)
{
    // The address is built as application, dot, suffix. The cleanup hour is there to show that the
    // other keys are still read.
    writeRaw(R"({"LdapApplication":"acme","DnsSuffix":"corp.example","DBCleanupHour":5})");
    Config cfg(file());
    EXPECT_EQ(cfg.srvUrlOverride, "https://acme.corp.example/");
    EXPECT_EQ(cfg.srvUrl2Override, "https://acme.corp.example/");
    EXPECT_EQ(cfg.dbCleanupHour, 5);
    // A copy starts without the overrides.
    const Config copy(cfg);
    // The application name is copied along, so an empty override here does not mean that the whole
    // copy is empty.
    EXPECT_EQ(copy.srvUrlOverride, "");
    EXPECT_EQ(copy.ldapApplication, "acme");
}

TEST_F(ConfigTest, AnUnknownBackendAddressIsOneWarningAndNoOverride)
{
    writeRaw(R"({"LdapApplication":"acme","DnsSuffix":"","LdapConfig":{}})");
    vltest::LogTail log;
    // The machine's own host name may carry a domain: only a name without one proves
    // the failure path, so the rule itself is tested in the library's table.
    Config cfg(file());
    if (cfg.srvUrlOverride.empty()) {
        EXPECT_TRUE(log.contains("Failed to read config file! Backend address unknown for directory application acme"))
            << log.text();
        EXPECT_EQ(cfg.srvUrl2Override, "");
    } else {
        // rfind at position 0 is a test for the prefix; what follows it depends on the machine.
        EXPECT_EQ(cfg.srvUrlOverride.rfind("https://acme.", 0), 0u);
    }
}

TEST_F(ConfigTest, OwnKeysAreReadWithDefaultsAndJunkIgnored)
{
    {
        // No file exists yet, so these are the built-in defaults. The peers accepted are then the
        // loopback addresses: all of 127.x.x.x, ::1, and the IPv4 form mapped into IPv6.
        Config cfg(file());
        EXPECT_EQ(cfg.inetConnectTimeoutSecs, 15u);
        EXPECT_EQ(cfg.inetRequestTimeoutSecs, 55u);
        EXPECT_EQ(cfg.uploadLowSpeedSecs, 60u);
        EXPECT_EQ(cfg.maxClientLogsBytes, 67108864u);
        EXPECT_TRUE(cfg.isAdminPeer("127.0.0.1"));
        EXPECT_TRUE(cfg.isAdminPeer("127.200.3.4"));
        EXPECT_TRUE(cfg.isAdminPeer("::1"));
        EXPECT_TRUE(cfg.isAdminPeer("::ffff:127.0.0.1"));
        EXPECT_FALSE(cfg.isAdminPeer("10.0.0.1"));
        EXPECT_FALSE(cfg.isAdminPeer("::2"));
    }
    // Own keys do not depend on the cleanup keys being readable.
    writeRaw(R"({"DBCleanupHour":"x","InetConnectTimeoutSecs":3,"InetRequestTimeoutSecs":-5,"UploadLowSpeedSecs":"9",
                 "MaxClientLogsBytes":1024,
                 "AdminPeers":["10.1.0.0/16","junk",7,"192.168.1.300","fd00::/8","10.0.0.1/33","2001:db8::5"]})");
    vltest::LogTail log;
    Config cfg(file());
    EXPECT_EQ(cfg.inetConnectTimeoutSecs, 3u);
    // A negative number and a string both give the default back, without disturbing the keys
    // around them.
    EXPECT_EQ(cfg.inetRequestTimeoutSecs, 55u);
    EXPECT_EQ(cfg.uploadLowSpeedSecs, 60u);
    EXPECT_EQ(cfg.maxClientLogsBytes, 1024u);
    const struct {
        const char* address;
        bool admin;
    } peers[] = {{"10.1.255.3", true},   {"10.2.0.1", false},   {"::ffff:10.1.0.9", true}, {"fd12::1", true},
                 {"fe80::1", false},     {"2001:db8::5", true}, {"2001:db8::6", false},    {"127.0.0.1", false},
                 {"not an address", false}};
    for (const auto& p : peers)
        EXPECT_EQ(cfg.isAdminPeer(p.address), p.admin) << p.address;
    const std::string text = log.text();
    // The spaces around 7 keep it from matching a digit elsewhere in the log.
    for (const char* junk : {"\"junk\"", " 7 ", "192.168.1.300", "10.0.0.1/33"})
        EXPECT_NE(text.find(junk), std::string::npos) << junk << " not reported in\n" << text;
}

TEST_F(ConfigTest, KillDuringSaveLeavesTheOldOrTheNewFile)
{
    const std::string unknown(64 * 1024, 'u');  // a file large enough to be cut mid-write
    writeRaw("{\"Big\":\"" + unknown + "\"}");
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child stays in the loop below until it is killed, so it never returns into the
            // test framework as a second copy of the run.
            Config cfg(file());
            // The port alternates between 1 and 2. Neither is the default, so each save has to
            // write the key, and each differs from the one before.
            for (std::uint16_t port = 1;; port = static_cast<std::uint16_t>(port % 2 + 1)) {
                cfg.ipcPort = port;
                cfg.saveFile();
            }
        }
        // The delay grows from 500 microseconds to 13800 in the last round, so that the kill lands
        // at different stages of loading and saving.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * round));
        ::kill(child, SIGKILL);
        // Waiting for the child's end makes sure that nobody is writing when the file is read
        // below.
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto obj = VLSvc::configFile::read(file());
        ASSERT_TRUE(obj);
        // The long value has to come back complete, which a file cut off in the middle would not
        // allow.
        EXPECT_EQ((*obj)["Big"].asStringSafe(), unknown) << "round " << round;
        // 0 stands for a file that has no port yet, as when the child was killed before its first
        // save took effect.
        const auto port = (*obj)["IpcPort"].asIntSafe();
        EXPECT_TRUE(port == 0 || port == 1 || port == 2) << port;
    }
    // A killed writer may leave its temporary behind; the file itself is the subject.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        if (entry.path().filename() != "VLService.json")
            std::filesystem::remove(entry.path());
}

} // namespace
