/*
 * Runs the same environment settings through platform, knownFolders and prn and expects one folder
 * from all three. The first two tests walk tables of settings, each with a literal path as the
 * answer. The third has no literal to compare with, because the account's home differs between
 * machines, so it checks the form of platform's answer and then holds the other two to it.
 */
#include "platform/folders/BaseFolders.h"

#include "printer/platform/Folders.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "shared/foundation/KnownFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using prntest::ScopedEnv;
using Value = std::optional<std::string>;

// The service side and the printing side find the same folders for every setting.
TEST(BaseFolders, BothSidesFindTheMachineWideFolderByOneRule)
{
    // nullopt stands for an unset variable and "" for one set to nothing; both must end at the
    // default, as must relative values.
    const struct {
        Value programData;
        const char* expected;
    } cases[] = {
        {"/srv/pd", "/srv/pd"},
        {std::nullopt, "/var/lib"},
        {"", "/var/lib"},
        {"relative/pd", "/var/lib"},
        {".", "/var/lib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programData.value_or("(unset)"));
        ScopedEnv programData("VL_PROGRAMDATA", c.programData);
        EXPECT_EQ(platform::programDataFolder(), c.expected);
        EXPECT_EQ(knownFolders::programData().string(), c.expected);
        EXPECT_EQ(prn::commonAppDataFolder(), std::filesystem::path(c.expected));
    }
}

TEST(BaseFolders, BothSidesFindThePerUserFolderByOneRule)
{
    // The rows cover the order of precedence: a relative value falls through to the next variable,
    // while a bad HOME does no harm once an earlier variable is absolute.
    const struct {
        Value localAppData, xdgDataHome, home;
        const char* expected;
    } cases[] = {
        {"/l", "/x", "/h", "/l"},
        {std::nullopt, "/x", "/h", "/x"},
        {"", "/x", "/h", "/x"},
        {"relative/l", "/x", "/h", "/x"},
        {std::nullopt, std::nullopt, "/h", "/h/.local/share"},
        {"", "", "/h/", "/h/.local/share"},
        {"relative/l", "relative/x", "/h", "/h/.local/share"},
        {"/l", "relative/x", "relative/h", "/l"},
        {std::nullopt, "/x", "relative/h", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localAppData.value_or("(unset)") + " " + c.xdgDataHome.value_or("(unset)") + " "
                     + c.home.value_or("(unset)"));
        // All three variables are set in each row, so that the machine's own settings cannot
        // decide the result.
        ScopedEnv localAppData("VL_LOCALAPPDATA", c.localAppData);
        ScopedEnv xdgDataHome("XDG_DATA_HOME", c.xdgDataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::localAppDataFolder(), c.expected);
        EXPECT_EQ(knownFolders::localAppData().string(), c.expected);
        EXPECT_EQ(prn::localAppDataFolder(), std::optional(std::filesystem::path(c.expected)));
    }
}

// Without a usable home variable the account's home folder is the user's; neither side
// falls back to the working folder.
TEST(BaseFolders, WithoutAnAbsoluteHomeVariableBothSidesTakeTheAccountsHome)
{
    ScopedEnv localAppData("VL_LOCALAPPDATA", std::nullopt);
    ScopedEnv xdgDataHome("XDG_DATA_HOME", "");
    // Unset, empty and relative HOME must all lead to the account's entry.
    for (const Value& homeValue : {Value(), Value(""), Value("relative/h")}) {
        SCOPED_TRACE(homeValue.value_or("(unset)"));
        ScopedEnv home("HOME", homeValue);
        const std::filesystem::path folder = platform::localAppDataFolder();
        // A fatal check, since comparing the other two with an unusable folder would prove
        // nothing.
        ASSERT_TRUE(folder.is_absolute()) << folder;
        EXPECT_EQ(folder.filename(), "share");
        EXPECT_EQ(knownFolders::localAppData().string(), folder.string());
        EXPECT_EQ(prn::localAppDataFolder(), std::optional(folder));
    }
}

} // namespace
