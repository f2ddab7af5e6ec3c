/*
 * Runs CVLCmdInfo::parse over a table of parameter lists and compares what comes out: the node id,
 * the name to open, the resulting shell command and whether an id is still awaited. Each row
 * becomes a separate test with its own CVLCmdInfo, so nothing carries over between rows. The
 * expected shell command is not in the table but follows from the file name: FileNew when it is
 * empty, FileOpen otherwise.
 */
#include "preview/app/CVLCmdInfo.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct CmdCase {
    const char* name;
    std::vector<std::string> params;
    std::string cfgId;
    std::string fileName; // empty: the all-mailings window opens
    // True only where the cfg switch came last and its id is still missing. An empty id counts as
    // given: "-cfg", "", "M4" ends with false and opens M4.
    bool expectCfgId;
};

void PrintTo(const CmdCase& c, std::ostream* os) { *os << c.name; }

class CmdInfo : public testing::TestWithParam<CmdCase> {};

TEST_P(CmdInfo, ReadsTheNodeAndWhatToOpen)
{
    const CmdCase& c = GetParam();
    CVLCmdInfo info;
    info.parse(c.params);
    EXPECT_EQ(info.cfgId, c.cfgId);
    EXPECT_EQ(info.fileName, c.fileName);
    EXPECT_EQ(info.shellCommand,
              c.fileName.empty() ? CVLCmdInfo::ShellCommand::FileNew : CVLCmdInfo::ShellCommand::FileOpen);
    EXPECT_EQ(info.expectCfgId, c.expectCfgId);
}

// Must come back whole: a fixed-size buffer or a cut in parse would show in the LongParameter row.
const std::string kLong(2000, 'k');

INSTANTIATE_TEST_SUITE_P(
    Params, CmdInfo,
    testing::Values(
        CmdCase{"Nothing", {}, "", "", false},
        CmdCase{"NodeAndMailing", {"-cfg", "u=ann/o=sales/a=acme", "M123"}, "u=ann/o=sales/a=acme", "M123", false},
        CmdCase{"SlashCfgIsTheSwitch", {"/cfg", "ann/sales/acme"}, "ann/sales/acme", "", false},
        CmdCase{"CfgLastLeavesNoId", {"M1", "-cfg"}, "", "M1", true},
        CmdCase{"SlashCfgLast", {"/cfg"}, "", "", true},
        // Capitals are another switch: the parameter after it is what to open.
        CmdCase{"CapitalsAreNoCfg", {"-CFG", "M7"}, "", "M7", false},
        CmdCase{"SlashCapitalsIsAPath", {"/CFG"}, "", "/CFG", false},
        CmdCase{"LinuxPath", {"/home/ann/x.vlm"}, "", "/home/ann/x.vlm", false},
        CmdCase{"FirstPlainWins", {"A1", "B2"}, "", "A1", false},
        CmdCase{"EmptyIgnored", {"", "M2"}, "", "M2", false},
        CmdCase{"OtherSwitchIgnored", {"-p", "M3"}, "", "M3", false},
        CmdCase{"LongParameter", {kLong}, "", kLong, false},
        CmdCase{"EmptyCfgId", {"-cfg", "", "M4"}, "", "M4", false}),
    [](const testing::TestParamInfo<CmdCase>& info) { return std::string(info.param.name); });

} // namespace
