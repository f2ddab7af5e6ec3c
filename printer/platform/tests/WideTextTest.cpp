/*
 * Checks the conversion between UTF-8 and UTF-16 both ways, and that broken input turns into
 * U+FFFD instead of failing.
 */
#include "printer/platform/WideText.h"

#include <gtest/gtest.h>

namespace {

TEST(WideText, RoundTripsAndReplacesBrokenSequences)
{
    EXPECT_EQ(prn::toUtf8(u"Br\u00fcssel \u20ac \U0001F600"), "Br\xc3\xbcssel \xe2\x82\xac \xf0\x9f\x98\x80");
    EXPECT_EQ(prn::toUtf16("Br\xc3\xbcssel \xe2\x82\xac \xf0\x9f\x98\x80"), u"Br\u00fcssel \u20ac \U0001F600");
    const std::u16string lone{u'a', char16_t(0xD800), u'b'};
    // EF BF BD is U+FFFD in UTF-8. The literal is split because "\xbdb" would be read as one
    // longer hex escape.
    EXPECT_EQ(prn::toUtf8(lone), "a\xef\xbf\xbd" "b");
    struct Case {
        std::string bytes;
        std::u16string expected;
    } broken[] = {
        {"\xc3", u"\ufffd"},                 // cut sequence at the end
        {"\xc3(", u"\ufffd("},               // bad continuation byte
        {"\xc0\xaf", u"\ufffd\ufffd"},       // overlong '/'
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"}, // encoded surrogate
        {"\xff", u"\ufffd"},
    };
    for (const auto& c : broken)
        EXPECT_EQ(prn::toUtf16(c.bytes), c.expected) << c.bytes.size();
}

} // namespace
