/*
 * Converts between QString's UTF-16 and byte strings in two ways. toUtf8 and fromUtf8 translate
 * real UTF-8 and put U+FFFD in place of malformed input instead of reporting an error. toNarrow
 * and toWide apply no encoding and map one code unit to one byte and back.
 */
#include "preview/shell/StringConv.h"

#include <cstdint>

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

// Does not check for surrogates; toUtf8 replaces lone ones before calling. U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16(QString& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.append(QChar(static_cast<char16_t>(cp)));
    } else {
        out.append(QChar(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))));
        out.append(QChar(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))));
    }
}

// The sequence length a lead byte starts and the range its second byte must be in
// (well-formed UTF-8 as the Unicode standard tabulates it); 0 for a byte that starts
// nothing.
struct Lead {
    int length;
    std::uint8_t low;
    std::uint8_t high;
};

// The narrowed second-byte ranges shut out overlong forms (after E0 and F0), surrogates (after ED)
// and values above U+10FFFF (after F4).
Lead leadOf(std::uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xED)
        return {3, 0x80, 0x9F};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    if (b == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

} // namespace

std::string toUtf8(const QString& text)
{
    std::string out;
    // Three bytes per unit is the worst case, as a surrogate pair needs four for its two units.
    out.reserve(static_cast<std::size_t>(text.size()) * 3);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char16_t next = text[i + 1].unicode();
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
                appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(REPLACEMENT) : char32_t(u));
    }
    return out;
}

QString fromUtf8(const std::string& text)
{
    QString out;
    if (text.empty())
        return out;
    out.reserve(static_cast<qsizetype>(text.size()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.append(QChar(char16_t(b)));
            ++i;
            continue;
        }
        const Lead lead = leadOf(b);
        if (lead.length == 0) {
            out.append(QChar(REPLACEMENT));
            ++i;
            continue;
        }
        // Keeps the lead byte's payload: five bits for length 2, four for 3, three for 4.
        char32_t cp = b & (0xFF >> (lead.length + 1));
        std::size_t j = i + 1;
        int taken = 1;
        while (taken < lead.length && j < n) {
            const std::uint8_t c = bytes[j];
            const bool ok = taken == 1 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
            if (!ok)
                break;
            cp = (cp << 6) | (c & 0x3F);
            ++j;
            ++taken;
        }
        if (taken == lead.length)
            appendUtf16(out, cp);
        else
            out.append(QChar(REPLACEMENT)); // the maximal subpart, however long, is one
        // The byte that broke the sequence is read again as a new start: E2 82 41 gives one U+FFFD
        // and then "A".
        i = j;
    }
    return out;
}

// Keeps the low byte of each unit and drops the rest, so U+0141 becomes 0x41.
std::string toNarrow(const QString& text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text)
        out.push_back(static_cast<char>(c.unicode() & 0xFF));
    return out;
}

// Sign-extends each byte: 0x41 stays U+0041, but 0xE9 becomes U+FFE9. toNarrow restores the
// original bytes.
QString toWide(const std::string& text)
{
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    for (const char c : text)
        *dst++ = QChar(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(c))));
    return out;
}
