// VLWatch's command line and the desktop program it derives from it.
#include "watch/CmdInfo.h"
#include "watch/GuiStarter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case runs through a parser of its own, so no id or program carries over from the case
// before.
TEST(WatchCmdInfo, TakesTheIdAfterTheCfgSwitchAndTheGuiProgram)
{
    // An id of 2000 characters must come back whole, not cut at some limit.
    const std::string longId(2000, 'x');
    struct Case {
        std::vector<std::string> args;
        std::string cfgId;
        std::string gui;
    };
    // A switch takes its value before the id is looked for: in -cfg --gui /opt/p u=bob the path
    // belongs to --gui, so the id is u=bob. An unknown switch such as -v has no value, so the word
    // after it can still be the id.
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{"-cfg", "u=ann"}, "u=ann", ""},
        {{"/cfg", "u=ann"}, "u=ann", ""},
        {{"-CFG", "u=ann"}, "", ""},          // the name compares case-sensitively
        {{"-cfgx", "u=ann"}, "", ""},
        {{"-cfg"}, "", ""},                   // the switch as the last parameter
        {{"u=ann", "-cfg"}, "", ""},          // a plain parameter before the switch is not the id
        {{"-cfg", "-v", "u=ann"}, "u=ann", ""}, // other switches are ignored
        {{"-cfg", longId}, longId, ""},
        {{"--gui", "/opt/x/VLPreview", "-cfg", "u=bob"}, "u=bob", "/opt/x/VLPreview"},
        {{"-cfg", "--gui", "/opt/p", "u=bob"}, "u=bob", "/opt/p"},
        {{"--gui"}, "", ""},
    };
    for (const Case& c : cases) {
        CmdInfo info;
        info.parse(c.args);
        std::string shown;
        // Arguments are cut to 20 characters here, which keeps the long id from flooding a failure
        // message.
        for (const std::string& a : c.args)
            shown += "[" + a.substr(0, 20) + "]";
        EXPECT_EQ(info.cfgId(), c.cfgId) << shown;
        EXPECT_EQ(info.guiProgram(), c.gui) << shown;
    }
}

TEST(WatchCmdInfo, TakesACheckIntervalOfUpToTenMinutes)
{
    struct Case {
        std::vector<std::string> args;
        long long ms;
    };
    // 600000 ms, ten minutes, is the last value taken; one more gives 0, as does a missing or
    // malformed value. The twenty nines do not fit in 64 bits and must also give 0 instead of a
    // wrapped number.
    const std::vector<Case> cases = {
        {{}, 0},
        {{"--interval-ms", "250", "-cfg", "u=ann"}, 250},
        {{"--interval-ms", "600000"}, 600000},
        {{"--interval-ms", "600001"}, 0},
        {{"--interval-ms", "99999999999999999999"}, 0},
        {{"--interval-ms", "-5"}, 0},
        {{"--interval-ms", "1e3"}, 0},
        {{"--interval-ms"}, 0},
    };
    for (const Case& c : cases) {
        CmdInfo info;
        info.parse(c.args);
        // The value under test is the second argument, which the cases with fewer than two do not
        // have.
        EXPECT_EQ(info.checkInterval().count(), c.ms) << (c.args.size() > 1 ? c.args[1] : "");
    }
    // The number after --interval-ms must not be mistaken for the id that follows.
    CmdInfo info;
    info.parse({"--interval-ms", "250", "-cfg", "u=ann"});
    EXPECT_EQ(info.cfgId(), "u=ann");
}

TEST(WatchGuiCommand, PrefersTheOptionThenTheEnvironmentThenTheProgramBesideWatch)
{
    // The environment value is a plain pointer so that null, a variable that is not set, can be a
    // case too.
    struct Case {
        std::string option;
        const char* env;
        std::string cfgId;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {"/t/stand-in", "/e/desk", "u=ann", {"/t/stand-in", "-cfg", "u=ann"}},
        {"", "/e/desk", "", {"/e/desk"}},
        {"", "", "u=ann", {"/opt/vl/bin/VLPreview", "-cfg", "u=ann"}},
        {"", nullptr, "", {"/opt/vl/bin/VLPreview"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuiCommand::make(c.option, c.env, "/opt/vl/bin", c.cfgId).argv, c.argv) << c.option;
}

} // namespace
