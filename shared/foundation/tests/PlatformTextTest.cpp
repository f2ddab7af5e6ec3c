// Text conversions against ICU, and %NAME% expansion.
#include "shared/foundation/Platform.h"

#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <cstdlib>

namespace {

// U+FFFD, the replacement character. Given to ICU's WithSub functions, it takes the place of
// malformed input, which would otherwise make the conversion fail.
constexpr UChar32 SUB = 0xFFFD;

std::u16string icuUtf16(const std::string& utf8)
{
    // UTF-16 never needs more units than UTF-8 has bytes: one byte gives at most one unit, and a
    // four-byte sequence gives two. The extra unit leaves room for ICU's terminator, which the
    // resize below cuts off again.
    std::u16string out(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), SUB, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<size_t>(length));
    return out;
}

std::wstring icuUtf32(const std::u16string& utf16)
{
    // Each code point uses one or two UTF-16 units, so the input length is enough, plus one for
    // the terminator.
    std::vector<UChar32> out(utf16.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF32WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                        static_cast<int32_t>(utf16.size()), SUB, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // Relies on a 32-bit wchar_t, as on Linux, so that a code point above 0xFFFF fits in one
    // element.
    return std::wstring(out.begin(), out.begin() + length);
}

std::string icuUtf8(const std::u16string& utf16)
{
    // One unit needs at most three bytes, and a surrogate pair needs four for its two units. A
    // lone surrogate becomes U+FFFD, which is three bytes as well.
    std::string out(utf16.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                       static_cast<int32_t>(utf16.size()), SUB, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<size_t>(length));
    return out;
}

std::u16string icuFromUtf32(const std::wstring& wide)
{
    // wchar_t and UChar32 are distinct types, so the elements are copied over instead of casting
    // the pointer.
    std::vector<UChar32> in(wide.begin(), wide.end());
    // A code point above 0xFFFF takes two units: 0x1F600 becomes 0xD83D 0xDE00.
    std::u16string out(wide.size() * 2 + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF32WithSub(out.data(), static_cast<int32_t>(out.size()), &length, in.data(),
                          static_cast<int32_t>(in.size()), SUB, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace

TEST(TextConversion, Utf8DecodesLikeIcu)
{
    // One literal is split before "b" because a hex escape takes in every hex digit that follows,
    // and "b" is one. The NUL case gives its length of 10 so that the text after the NUL is kept.
    const std::string inputs[] = {
        "",
        "plain ASCII",
        "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",  // two-, three- and four-byte sequences
        "\xC3",                                              // truncated at the end
        "a\xE2\x82" "b",                                     // truncated in the middle
        "\xC0\xAF",                                          // overlong
        "\xE0\x80\xAF",                                      // overlong three-byte
        "\xED\xA0\x80",                                      // a surrogate
        "\xF4\x90\x80\x80",                                  // above U+10FFFF
        "\xF8\x88\x80\x80\x80",                              // five-byte form
        "x\xFF\xFEy",                                        // bytes never valid
        "\x80\xBF",                                          // lone continuation bytes
        std::string("nul\0inside", 10),
    };
    for (const std::string& input : inputs) {
        const std::u16string utf16 = icuUtf16(input);
        // Whole strings are compared, so the number of replacement characters for each malformed
        // sequence must agree with ICU too, not just their presence.
        EXPECT_EQ(Platform::utf82utf16(input), utf16) << input;
        EXPECT_EQ(Platform::utf82wide(input), icuUtf32(utf16)) << input;
        EXPECT_EQ(Platform::utf82wide(input.data(), input.size()), icuUtf32(utf16)) << input;
        // The round trip is compared with ICU's repaired text and not with the input, since
        // malformed bytes come back as the encoding of U+FFFD.
        EXPECT_EQ(Platform::wide2utf8(Platform::utf82wide(input)), icuUtf8(utf16)) << input;
    }
}

TEST(TextConversion, InvalidWideAndUtf16BecomeReplacementLikeIcu)
{
    // The values sit on the edges of the valid range: surrogates standing alone, 0x110000 just
    // past the last code point, and 0x10FFFF, which is that last code point.
    const std::wstring wides[] = {
        L"plain",
        std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'},
        std::wstring{static_cast<wchar_t>(0xDFFF)},
        std::wstring{static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x10FFFF)},
        std::wstring{static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0xFFFE)},
    };
    for (const std::wstring& wide : wides) {
        const std::u16string utf16 = icuFromUtf32(wide);
        EXPECT_EQ(Platform::wide2utf8(wide), icuUtf8(utf16));
        EXPECT_EQ(Platform::wide2utf8(wide.data(), wide.size()), icuUtf8(utf16));
    }

    // In the last case only the first 0xD83D is unpaired. It becomes U+FFFD, and the second one
    // must still join 0xDE00 to form U+1F600, so a decoder may not consume both high surrogates at
    // once.
    const std::u16string utf16s[] = {
        u"plain",
        std::u16string{u'a', static_cast<char16_t>(0xD83D)},                     // high surrogate at the end
        std::u16string{static_cast<char16_t>(0xDE00), u'b'},                      // low surrogate alone
        std::u16string{static_cast<char16_t>(0xD83D), static_cast<char16_t>(0xDE00)},  // a pair
        std::u16string{static_cast<char16_t>(0xD83D), static_cast<char16_t>(0xD83D),
                       static_cast<char16_t>(0xDE00)},
    };
    for (const std::u16string& utf16 : utf16s)
        EXPECT_EQ(Platform::utf162utf8(utf16), icuUtf8(utf16));
}

TEST(ExpandEnvVars, ReplacesDefinedNamesOnly)
{
    setenv("VL_T_A", "alpha", 1);
    setenv("VL_T_U", "\xC3\xA4\xC3\xB6", 1);
    // Cleared explicitly, because a value inherited from the caller's environment would break the
    // case that expects the reference to stay as written.
    unsetenv("VL_T_UNDEF");
    // An unknown name stays in the text together with its percent signs. In "50% and %VL_T_A%" the
    // first two signs enclose " and ", which is no variable, so the second sign must still be able
    // to open the real reference.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"no reference", "no reference"},
        {"%VL_T_A%", "alpha"},
        {"x%VL_T_A%y%VL_T_A%", "xalphayalpha"},
        {"%VL_T_UNDEF%", "%VL_T_UNDEF%"},
        {"50% and %VL_T_A%", "50% and alpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"%VL_T_U%/x", "\xC3\xA4\xC3\xB6/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::expandEnvVars(std::string(c.in)), c.out) << c.in;
        // The wide overload must give the same text. For VL_T_U this means that the UTF-8 bytes
        // from the environment are decoded, not widened one by one.
        EXPECT_EQ(Platform::expandEnvVars(Platform::utf82wide(c.in)), Platform::utf82wide(c.out)) << c.in;
    }
    unsetenv("VL_T_A");
    unsetenv("VL_T_U");
}
