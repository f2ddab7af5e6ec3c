#include "preview/wizard/zones/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The text without its surrounding white space, its sign and its ASCII body; false when
// the body holds anything but digits and, with allowPoint, one point after a digit.
bool numberBody(const QString& text, bool allowPoint, bool& negative, std::string& body)
{
    const std::u16string units = text.toStdU16String();
    std::size_t begin = 0;
    std::size_t end = units.size();
    while (begin < end && isSpace(units[begin]))
        ++begin;
    while (end > begin && isSpace(units[end - 1]))
        --end;
    negative = false;
    if (begin < end && (units[begin] == u'+' || units[begin] == u'-')) {
        negative = units[begin] == u'-';
        ++begin;
    }
    body.clear();
    bool point = false;
    for (std::size_t i = begin; i < end; ++i) {
        const char16_t c = units[i];
        if (isDigit(c)) {
            body.push_back(static_cast<char>(c));
        } else if (allowPoint && c == u'.' && !point && !body.empty()) {
            point = true;
            body.push_back('.');
        } else {
            return false;
        }
    }
    return !body.empty();
}

} // namespace

std::int64_t parseIntegerText(const QString& text)
{
    constexpr std::int64_t INVALID = std::numeric_limits<std::int64_t>::min();
    constexpr std::size_t MAX_DIGITS = 19;
    bool negative = false;
    std::string body;
    if (!numberBody(text, false, negative, body) || body.size() > MAX_DIGITS)
        return INVALID;
    if (negative)
        body.insert(body.begin(), '-');
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range)
        return negative ? INVALID : std::numeric_limits<std::int64_t>::max();
    return error == std::errc() && end == body.data() + body.size() ? value : INVALID;
}

double parseFloatText(const QString& text)
{
    constexpr double INVALID = -std::numeric_limits<double>::max();
    bool negative = false;
    std::string body;
    if (!numberBody(text, true, negative, body))
        return INVALID;
    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Without an exponent only an integer part beyond DBL_MAX overflows; any other
        // text out of range is a fraction too small to hold.
        const bool overflow = body.find_first_not_of('0') < body.find('.');
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    else if (error != std::errc() || end != body.data() + body.size())
        return INVALID;
    return negative ? -value : value;
}
