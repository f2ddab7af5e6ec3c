/*
 * Reads a leading decimal number by hand, ignoring whatever follows the digits: " -12abc" gives
 * -12.
 */
#include "preview/config/forms/IntText.h"

#include <climits>
#include <cstddef>

int intFromText(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    long long value = 0;
    // Widened before negating, because -INT_MIN does not fit an int.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        // Checking after each digit keeps value itself from overflowing, however long the text is.
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}
