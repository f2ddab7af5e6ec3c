// The shared tables and the string conversions. The UTF conversions are checked against
// ICU's converters on random input, so the replacement of ill-formed input follows the
// same practice byte for byte.
#include "preview/shell/FixedTexts.h"
#include "preview/shell/RadioStateTable.h"
#include "preview/shell/ShowCtrlsLabels.h"
#include "preview/shell/StringConv.h"

#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Asks ICU twice: the first call has no room and yields only the needed length, the second fills
// the string. For non-empty text the first call leaves a buffer overflow error in err, and ICU
// functions return at once when err already holds an error, so it is reset in between.
std::string icuToUtf8(const std::u16string& text)
{
    UErrorCode err = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    std::string out(static_cast<std::size_t>(needed), '\0');
    err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), needed, &needed, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &err);
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    return out;
}

// The same two passes the other way; needed counts UTF-16 units, so U+1F600 takes two.
std::u16string icuFromUtf8(const std::string& text)
{
    UErrorCode err = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strFromUTF8WithSub(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), needed, &needed, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &err);
    EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
    return out;
}

// The explicit size keeps embedded null units, at which a plain pointer would stop.
std::u16string units(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size()); }

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

TEST(StringConv, Utf8DecodingMatchesIcuOnRandomBytes)
{
    // The fixed seed repeats the same input, so a failure can be reproduced.
    std::mt19937 random(20261217);
    // Mostly bytes that start or continue multi-byte sequences, where the faults are.
    std::discrete_distribution<int> kind({1, 4, 2, 2});
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            // The weights 1, 4, 2, 2 make about four ninths of the bytes continuation bytes (0x80
            // to 0xBF). The last range, 0xE0 to 0xFF, includes bytes that are never valid in
            // UTF-8.
            switch (kind(random)) {
            case 0: bytes += static_cast<char>(random() % 0x80); break;
            case 1: bytes += static_cast<char>(0x80 + random() % 0x40); break;
            case 2: bytes += static_cast<char>(0xC0 + random() % 0x20); break;
            default: bytes += static_cast<char>(0xE0 + random() % 0x20); break;
            }
        }
        ASSERT_EQ(units(fromUtf8(bytes)), icuFromUtf8(bytes)) << hex(bytes);
    }
}

TEST(StringConv, Utf8EncodingMatchesIcuOnRandomUnits)
{
    std::mt19937 random(1217);
    // Values on both sides of a change in encoded length (0x7F and 0x80, 0x7FF and 0x800) and the
    // ends of both surrogate ranges. 0xD83D followed by 0xDE00 is a valid pair; the reverse order
    // leaves two lone surrogates.
    const char16_t picks[] = {u'a', 0x7F, 0x80, 0x7FF, 0x800, 0xE9, 0x20AC, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00};
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 10);
        for (int i = 0; i < length; ++i)
            text.append(QChar(random() % 3 == 0 ? char16_t(random() % 0x10000) : picks[random() % std::size(picks)]));
        const std::string ours = toUtf8(text);
        ASSERT_EQ(ours, icuToUtf8(units(text))) << hex(ours);
        // A well-formed result reads back as the input with its lone surrogates replaced.
        ASSERT_EQ(units(fromUtf8(ours)), icuFromUtf8(icuToUtf8(units(text))));
    }
}

TEST(StringConv, IllFormedInputBecomesReplacementCharacters)
{
    struct Case {
        std::string bytes;
        std::u16string expected;
    };
    // In ED A0 80 the second byte may not follow the first, so each byte is replaced alone,
    // whereas E2 82 is a valid start and gives one replacement. The x after \x82 is no hex digit,
    // so the escape ends before it.
    const std::vector<Case> cases = {
        {"", u""},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC3", u"\uFFFD"},                    // cut short at the end
        {"\xE2\x82", u"\uFFFD"},                // a maximal subpart is one replacement
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // an overlong form
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {"\x80", u"\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(units(fromUtf8(c.bytes)), c.expected) << hex(c.bytes);

    EXPECT_EQ(toUtf8(QString(QChar(char16_t(0xD800)))), "\xEF\xBF\xBD");
    EXPECT_EQ(toUtf8(QString(QChar(char16_t(0xDC00))) + QChar(char16_t(0xD800))), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// toWide extends the sign: 0xE9 is negative as a signed byte and becomes 0xFFE9. toNarrow keeps
// the low byte, so 0x1E9 gives 0xE9, and widening then narrowing restores all 256 values.
TEST(StringConv, NarrowAndWideKeepOneByteAUnit)
{
    EXPECT_EQ(toWide("45678"), QStringLiteral("45678"));
    EXPECT_EQ(units(toWide("\xE9")), std::u16string(1, char16_t(0xFFE9)));
    EXPECT_EQ(units(toWide(std::string("a\0b", 3))), std::u16string(u"a\0b", 3));
    EXPECT_EQ(toNarrow(QString(QChar(char16_t(0x1E9))) + QChar(u'x')), "\xE9x");
    // A wide byte cuts back to itself.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(toNarrow(toWide(all)), all);
}

// The checks together leave no gap: 77 distinct bits from 0 to 87, with 11 named ones absent, and
// 88 - 11 = 77, so every other bit is listed once.
TEST(ShowCtrlsLabels, HoldsEveryBitOnceAndLeavesTheUnusedOnesOut)
{
    ASSERT_EQ(ShowCtrlsLabels.size(), 77u);
    std::set<int> bits;
    for (const ShowCtrlLabel& entry : ShowCtrlsLabels) {
        EXPECT_TRUE(bits.insert(entry.bit).second) << "bit " << entry.bit << " twice";
        EXPECT_GE(entry.bit, 0);
        EXPECT_LT(entry.bit, 88);
    }
    for (int unused : {36, 39, 40, 41, 42, 43, 49, 51, 52, 75, 76})
        EXPECT_EQ(bits.count(unused), 0u) << unused;
    // The editor lists them in the catalogue's order: both columns' heads and tails.
    EXPECT_EQ(QString::fromUtf16(ShowCtrlsLabels.front().label), QStringLiteral("Configuration Tree"));
    // Position and bit are unrelated, so a bit cannot serve as an index into the table.
    EXPECT_EQ(ShowCtrlsLabels[7].bit, 73);
    EXPECT_EQ(ShowCtrlsLabels[39].bit, 29);
    EXPECT_EQ(QString::fromUtf16(ShowCtrlsLabels[40].label), QStringLiteral("Inet.Status Update"));
    EXPECT_EQ(QString::fromUtf16(ShowCtrlsLabels.back().label), QStringLiteral("Deps.Validation Expression"));
    EXPECT_EQ(ShowCtrlsLabels.back().bit, 87);
}

// The 16 rows cover keys 0 to 15. With bit 0 clear the state is disabled and bits 2 and 3 change
// nothing: 0, 4, 8 and 12 give the same row. Otherwise bit 2 (hot) beats bit 3 (pressed): 13 gives
// 2 like 5, while 9 gives 3. Bit 1 adds 4 to the theme state and 0x400 to the flags, so 9 with 3
// and 0x200 becomes 11 with 7 and 0x600.
TEST(RadioStateTable, HotWinsOverPressedAndDisabledIgnoresBoth)
{
    struct Row {
        unsigned key;
        int theme;
        std::uint32_t flags;
    };
    const Row rows[] = {
        {0, 4, 0x100}, {4, 4, 0x100},   {8, 4, 0x100},   {12, 4, 0x100}, {2, 8, 0x500},  {6, 8, 0x500},
        {10, 8, 0x500}, {14, 8, 0x500}, {1, 1, 0},       {5, 2, 0x1000}, {13, 2, 0x1000}, {9, 3, 0x200},
        {3, 5, 0x400},  {7, 6, 0x1400}, {15, 6, 0x1400}, {11, 7, 0x600},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RadioStateTable[row.key].themeState, row.theme) << row.key;
        EXPECT_EQ(RadioStateTable[row.key].fallbackFlags, row.flags) << row.key;
    }
}

// The port is a text like the host name, so both are compared as strings.
TEST(FixedTexts, DatabaseDefaultsReadAsTheServiceWritesThem)
{
    EXPECT_EQ(FixedTexts::LOCALHOST_W(), QStringLiteral("localhost"));
    EXPECT_EQ(FixedTexts::DEFAULT_DB_PORT_W(), QStringLiteral("45678"));
}

} // namespace
