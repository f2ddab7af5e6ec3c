// Platform: text conversions between UTF-8, UTF-16 and wide (UTF-32) text, and the
// expansion of %NAME% references.
#include "shared/foundation/Platform.h"

#include <cstdlib>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes UTF-8; each maximal ill-formed subpart becomes one U+FFFD (the rule ICU and
// the Unicode standard recommend), so every byte string gives one defined result.
template <class Sink>
void decodeUtf8(const unsigned char* p, size_t n, Sink&& sink)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            sink(lead);
            ++i;
            continue;
        }
        // need counts the continuation bytes still due. low and high bound just the next one,
        // which is where overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4)
        // can be told from valid text.
        size_t need = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        // C0 and C1 are left out because they could only spell characters below 0x80 in two bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // A continuation byte without a lead, C0, C1 or anything from F5 up: one replacement
            // for this byte alone.
            sink(REPLACEMENT);
            ++i;
            continue;
        }
        ++i;
        bool ok = true;
        for (size_t k = 0; k < need; ++k, ++i) {
            // The byte that breaks a sequence is not consumed, because it may start the next
            // character: E2 82 41 gives U+FFFD and then "A". Input that ends inside a sequence
            // also gives one U+FFFD.
            if (i >= n || p[i] < low || p[i] > high) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits: for E2 82 AC cp goes 0x2, 0x82, 0x20AC. After
            // the first one the full range 80 to BF applies again.
            cp = (cp << 6) | (p[i] & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        sink(ok ? cp : REPLACEMENT);
    }
}

bool isScalar(char32_t cp) { return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF); }

void encodeUtf8(char32_t cp, std::string& out)
{
    // Surrogates and values above 0x10FFFF have no UTF-8 form; replacing them first keeps the
    // output well-formed for any input.
    if (!isScalar(cp))
        cp = REPLACEMENT;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string lookup(const std::string& name)
{
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    return value ? value : std::string();
}

// Tells a variable set to an empty value from one that is not set: the first is replaced by
// nothing, the second leaves its reference in the text.
bool defined(const std::string& name) { return !name.empty() && std::getenv(name.c_str()); }

// Replaces %NAME% by the variable's value. A name that is not defined (or empty) stays
// as written, and its closing "%" may open the next reference.
template <class Text, class ToUtf8, class FromUtf8>
Text expand(const Text& text, ToUtf8 toUtf8, FromUtf8 fromUtf8)
{
    using Char = typename Text::value_type;
    Text out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find(Char('%'), pos);
        if (open == Text::npos)
            break;
        const size_t close = text.find(Char('%'), open + 1);
        if (close == Text::npos)
            break;
        out.append(text, pos, open - pos);
        const std::string name = toUtf8(text.substr(open + 1, close - open - 1));
        if (defined(name)) {
            out += fromUtf8(lookup(name));
            pos = close + 1;
        } else {
            // The closing "%" is left out here and searched again as an opening one. In "50% of
            // %HOME%" the name " of " is not defined, so "% of " is copied and the search resumes
            // at the second "%", where HOME is found.
            out.append(text, open, close - open);
            pos = close;
        }
    }
    // Takes the rest, including a last "%" without a partner. Inserted values went straight to
    // out, so a "%" inside a value is not expanded again.
    out.append(text, pos, Text::npos);
    return out;
}

} // namespace

std::wstring Platform::utf82wide(const char* text, size_t bytes)
{
    std::wstring out;
    if (!text || bytes == 0)
        return out;
    // Enough for every input: each decoded character uses up at least one byte.
    out.reserve(bytes);
    decodeUtf8(reinterpret_cast<const unsigned char*>(text), bytes,
               [&out](char32_t cp) { out += static_cast<wchar_t>(cp); });
    return out;
}

std::wstring Platform::utf82wide(const std::string& text) { return utf82wide(text.data(), text.size()); }

std::string Platform::wide2utf8(const wchar_t* text, size_t chars)
{
    std::string out;
    if (!text)
        return out;
    // Exact for ASCII only; other characters need two to four bytes and let the string grow.
    out.reserve(chars);
    for (size_t i = 0; i < chars; ++i)
        encodeUtf8(static_cast<char32_t>(text[i]), out);
    return out;
}

std::string Platform::wide2utf8(const std::wstring& text) { return wide2utf8(text.data(), text.size()); }

std::u16string Platform::utf82utf16(const std::string& text)
{
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes: four bytes become two units, shorter
    // sequences one.
    out.reserve(text.size());
    decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), [&out](char32_t cp) {
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (cp >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        }
    });
    return out;
}

std::string Platform::utf162utf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Joins two units only when a high surrogate is directly followed by a low one; the length
        // test comes first so that the last unit does not look past the end. D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        encodeUtf8(cp, out); // a lone surrogate becomes U+FFFD
    }
    return out;
}

std::string Platform::expandEnvVars(std::string text)
{
    if (text.find('%') == std::string::npos)
        return text;
    auto same = [](const std::string& s) { return s; };
    return expand(text, same, same);
}

std::wstring Platform::expandEnvVars(std::wstring text)
{
    if (text.find(L'%') == std::wstring::npos)
        return text;
    // The environment is read as narrow text, so only names and values pass through UTF-8; the
    // text around them is copied unchanged.
    return expand(text, [](const std::wstring& s) { return wide2utf8(s); },
                  [](const std::string& s) { return utf82wide(s); });
}
