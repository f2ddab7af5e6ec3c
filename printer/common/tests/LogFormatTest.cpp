/*
 * Runs a table of printf-style formats through the log formatter and compares the UTF-16 text that
 * comes back. Several rows pass arguments that are missing, null or of another type than the
 * conversion asks for, since the formatter answers these with text and not with an error. A small
 * wrapper takes a row's arguments as a vector and passes them on.
 */
#include "printer/common/LogFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::u16string format(std::u16string_view f, std::vector<vlprn::LogArg> args)
{
    return vlprn::formatLogMessage(f, args);
}

TEST(LogFormat, ConversionsReadLikePrintf)
{
    const std::u16string printer = u"\\\\server\\Letters";
    // A conversion with no argument left prints nothing, and an unknown one uses none up: in the
    // %k row the single argument 1 still reaches %u.
    struct Case {
        std::u16string_view format;
        std::vector<vlprn::LogArg> args;
        std::u16string expected;
    } cases[] = {
        {u"open %s, GLE:%u", {printer, 2u}, u"open \\\\server\\Letters, GLE:2"},
        {u"%d|%i|%u|%x|%X|%05u|%-4d|", {-3, 4, 5u, 255, 255, 42u, 7}, u"-3|4|5|ff|FF|00042|7   |"},
        {u"%lu %ld %zu %hu", {1ul, -2l, std::size_t(3), static_cast<unsigned short>(4)}, u"1 -2 3 4"},
        {u"[%5s][%-5s][%.2s]", {u"ab", u"ab", u"abcd"}, u"[   ab][ab   ][ab]"},
        {u"100%% %c", {u'x'}, u"100% x"},
        {u"null:%s", {static_cast<const char16_t*>(nullptr)}, u"null:(null)"},
        {u"missing:%s:%u", {}, u"missing::"},
        {u"number as text:%s", {17}, u"number as text:17"},
        {u"text as number:%u", {u"x"}, u"text as number:0"},
        {u"dangling %", {}, u"dangling %"},
        {u"unknown %k!%u", {1}, u"unknown %k!1"},
        {u"transformDashLength %f %d", {2.5f, 8u}, u"transformDashLength 2.500000 8"},
        {u"%.2f|%e|%g|%5.1f", {1.0 / 3, 1500.0, 0.25, -2.0}, u"0.33|1.500000e+03|0.25| -2.0"},
        {u"floating as integer:%d, integer as floating:%.1f", {7.9, 3}, u"floating as integer:7, integer as floating:3.0"},
        {u"number as text:%s", {0.5}, u"number as text:0.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.format, c.args), c.expected);
    // How a null pointer prints depends on the C library, so any non-empty text will do.
    EXPECT_EQ(format(u"%p", {static_cast<const void*>(nullptr)}).empty(), false);
}

} // namespace
