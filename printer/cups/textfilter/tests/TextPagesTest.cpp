// Plain text on the pages of the text filter: lines, tabs, form feeds and wrapping as a line
// printer sets them, and every character kept, whatever the text's encoding.
#include "printer/cups/textfilter/TextPages.h"

#include <gtest/gtest.h>

namespace {

using Pages = std::vector<std::vector<std::string>>;

TEST(TextPages, LinesTabsFormFeedsAndWrapsAsALinePrinterSetsThem)
{
    const struct {
        const char* name;
        std::string text;
        Pages pages;
        std::size_t columns = 4;
    } cases[] = {
        {"empty", "", {{}}},
        {"lines", "Dear Anna,\r\n\nthank you.\n", {{"Dear Anna,", "", "thank you."}}, 16},
        {"no final newline", "Yours", {{"Yours"}}, 16},
        {"tabs to every eighth column", "a\tb\t\tc", {{"a       b       ", "        c"}}, 16},
        {"wrapped at the columns", "abcdefghij", {{"abcd", "efgh", "ij"}}},
        {"a page holds so many lines", "1\n2\n3\n4", {{"1", "2", "3"}, {"4"}}},
        {"form feed", "one\ftwo\f", {{"one"}, {"two"}}},
        {"control characters", std::string("a\x01" "b\x7f", 4), {{"a b "}}},
        {"UTF-8 kept", "Grüße €5 \xF0\x9D\x90\x80", {{"Grüß", "e €5", " \xF0\x9D\x90\x80"}}},
        {"not UTF-8: Latin-1", "Gr\xFC\xDF" "e", {{"Grüß", "e"}}},
        {"cut sequence", "ab\xE2\x82", {{"ab\xC3\xA2\xC2\x82"}}},
        {"surrogate and overlong forms", "\xED\xA0\x80\xC0\xAF", {{"\xC3\xAD\xC2\xA0\xC2\x80\xC3\x80", "\xC2\xAF"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vlcups::layOutText(c.text, c.columns, 3), c.pages);
    }
}

} // namespace
