/*
 * Checks splitCommandLine() against a table that pairs each text with its expected words.
 */
#include "platform/process/CommandLine.h"

#include <gtest/gtest.h>

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsLikeWindowsCommandLines)
{
    // Backslashes escape only before a quote: the pair inside a\\b stays, while a pair before a
    // closing quote becomes one.
    const struct {
        const char* text;
        Args args;
    } cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\\"b", {"a\"b"}},
        {"\"a\\\\\" b", {"a\\", "b"}},
        {"a\\\\b", {"a\\\\b"}},
        {"\"\"", {""}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"open", {"open"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::splitCommandLine(c.text), c.args) << c.text;
}
