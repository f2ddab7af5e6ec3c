/*
 * Pins down the text rules for generated systemd units: how names and values are escaped, which
 * input is refused with UnitTextError, what a unit file contains, and how systemd's own wording
 * for time spans and states is read back. Most tests compare strings in memory and touch nothing
 * outside the process. The last one writes a generated unit to a temporary directory and lets
 * systemd-analyze judge it, which checks the escaping against the real parser.
 */
#include "platform/process/ChildProcess.h"
#include "platform/service/SystemdUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::systemd;

TEST(SystemdUnit, ServiceNamesMapToValidUnitNames)
{
    // Escaping works byte by byte, as "\x" and two lowercase hex digits: a blank (0x20) becomes
    // \x20, and the two UTF-8 bytes C3 BC become two escapes. A dot is escaped only at the front,
    // so "a.b" keeps its dot and ".hidden" does not.
    const struct {
        const char* service;
        const char* unit;
    } cases[] = {
        {"VellomarDB", "VellomarDB.service"},
        {"Vellomar Service", "Vellomar\\x20Service.service"},
        {".hidden", "\\x2ehidden.service"},
        {"a.b-c/d", "a.b\\x2dc\\x2fd.service"},
        {"\xC3\xBC", "\\xc3\\xbc.service"},
        {"x\"y", "x\\x22y.service"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unitName(c.service), c.unit) << c.service;
}

TEST(SystemdUnit, ExecWordsAndValuesAreEscaped)
{
    EXPECT_EQ(quoteExecProgram("/opt/vl/VLService"), "\"/opt/vl/VLService\"");
    // The quotes keep a path with blanks in one word. "%" is doubled because systemd expands %
    // specifiers, while "$" in the program path stays as it is.
    EXPECT_EQ(quoteExecProgram("/opt/my dir/100% $HOME"), "\"/opt/my dir/100%% $HOME\"");
    EXPECT_THROW(quoteExecProgram("/opt/\"x\"/prog"), UnitTextError);
    EXPECT_THROW(quoteExecProgram("/opt/x\\y"), UnitTextError);
    EXPECT_EQ(escapeValue("Mail 100% sure"), "Mail 100%% sure");
    // A line break would end the setting, and systemd would read the rest as a directive of its
    // own, so such text is refused rather than escaped.
    EXPECT_THROW(quoteExecProgram("/opt/a\nExecStartPre=/bin/evil"), UnitTextError);
    EXPECT_THROW(escapeValue("line\nUser=root"), UnitTextError);
    // In a unit file a backslash at the end of a line joins the next line to it, which would
    // swallow the following setting.
    EXPECT_THROW(escapeValue("ends with \\"), UnitTextError);
}

TEST(SystemdUnit, UnitFileRunsTheProgramAsTheAccountWithItsStopTime)
{
    UnitSpec spec;
    spec.serviceName = "Vellomar Service";
    spec.program = "/opt/v l/VLService";
    spec.user = "vellomar";
    spec.stopTimeoutMs = 180000;
    const std::string text = unitFileText(spec);
    for (const char* line : {"Description=Vellomar Service\n", "Type=notify\n", "ExecStart=\"/opt/v l/VLService\"\n",
                             "User=vellomar\n", "TimeoutStopSec=180\n", "WantedBy=multi-user.target\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;

    EXPECT_EQ(text.find("LimitNOFILE="), std::string::npos) << "no limit unless the service asks for one";
    spec.openFilesLimit = 65536;
    // The search text spans both lines, so it also fixes the order: the limit comes directly after
    // the stop time, 180000 ms written as 180 seconds.
    EXPECT_NE(unitFileText(spec).find("\nTimeoutStopSec=180\nLimitNOFILE=65536\n"), std::string::npos) << unitFileText(spec);

    spec.user = "bad user";
    EXPECT_THROW(unitFileText(spec), UnitTextError);
}

TEST(SystemdUnit, AccountNames)
{
    // The last name has 33 characters (26 letters and 7 digits) that are all allowed, so only its
    // length can get it refused.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"vellomar", true}, {"_svc-1.a", true}, {"", false}, {"a b", false}, {"a\"b", false}, {"o'neil", false},
        {"dom\\user", false}, {"1abc", false}, {"-x", false}, {"abcdefghijklmnopqrstuvwxyz0123456", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validAccountName(c.name), c.valid) << c.name;
}

TEST(SystemdUnit, ShowValuesAreParsed)
{
    // Parts add up: "1min 30s" is 60000 + 30000 = 90000. Anything below a millisecond is dropped,
    // so "250us" gives 0. Unreadable text gives no value, which keeps it apart from a real "0".
    const struct {
        const char* text;
        std::optional<uint32_t> ms;
    } spans[] = {
        {"3min", 180000u}, {"1min 30s", 90000u}, {"500ms", 500u}, {"7s", 7000u}, {"1.5s", 1500u},
        {"2h", 7200000u}, {"0", 0u}, {"250us", 0u}, {"infinity", std::numeric_limits<uint32_t>::max()},
        {"", std::nullopt}, {"5 parsecs", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : spans)
        EXPECT_EQ(parseTimespanMs(c.text), c.ms) << c.text;

    EXPECT_EQ(stateOf("inactive"), UnitState::Stopped);
    EXPECT_EQ(stateOf("failed"), UnitState::Stopped);
    EXPECT_EQ(stateOf("activating"), UnitState::StartPending);
    EXPECT_EQ(stateOf("deactivating"), UnitState::StopPending);
    EXPECT_EQ(stateOf("active"), UnitState::Running);
    EXPECT_EQ(stateOf("reloading"), UnitState::Other);
}

// systemd's own parser must read the program path back exactly: a path with blanks,
// "%" and "$" that the escaping broke would not name an executable file.
TEST(SystemdUnit, GeneratedUnitPassesSystemdVerify)
{
    if (access("/usr/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze (package systemd) is not installed; the unit file is not verified";

    // The process id keeps test runs that go on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("vl-unit-" + std::to_string(getpid()));
    fs::create_directories(dir / "odd dir 100%$x");
    const fs::path program = dir / "odd dir 100%$x" / "prog name";
    fs::copy_file("/bin/true", program);

    UnitSpec spec;
    spec.serviceName = "VL Verify \"Test\"";
    spec.description = "Checks 100% of the escaping";
    spec.program = program.string();
    spec.user = "root";
    spec.stopTimeoutMs = 180000;
    const fs::path unit = dir / unitName(spec.serviceName);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before systemd-analyze reads it.
    std::ofstream(unit) << unitFileText(spec);

    // argv keeps only a pointer into this string, so it needs a name and must outlive the call.
    const std::string unitText = unit.string();
    const char* argv[] = {"/usr/bin/systemd-analyze", "verify", unitText.c_str(), nullptr};
    const platform::CommandResult result = platform::runCommand(argv, std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The check above is an EXPECT, not an ASSERT, so a failed verification still reaches this
    // clean-up.
    fs::remove_all(dir);
}
