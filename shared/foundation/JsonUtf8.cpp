#include "shared/foundation/JsonUtf8.h"

#include <cstddef>

namespace json {
namespace {

bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

} // namespace

std::size_t utf8SequenceLength(const unsigned char* text, std::size_t available)
{
    // The ranges of the second byte exclude overlong forms (E0, F0), surrogates (ED)
    // and code points above U+10FFFF (F4), which jansson refuses.
    const unsigned char lead = text[0];
    std::size_t length = 0;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            secondMin = 0xA0;
        else if (lead == 0xED)
            secondMax = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            secondMin = 0x90;
        else if (lead == 0xF4)
            secondMax = 0x8F;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    if (text[1] < secondMin || text[1] > secondMax)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!isContinuation(text[i]))
            return 0;
    return length;
}

std::string ensureValidUtf8(std::string text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const size_t length =
            utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos);
        if (length == 0) {
            // Only this byte goes; the next one is judged on its own.
            text[pos] = '?';
            ++pos;
        } else {
            pos += length;
        }
    }
    return text;
}

} // namespace json
