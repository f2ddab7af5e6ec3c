/*
 * Takes a window's opening name apart into mailing id, database mark and letter suffix, and reads
 * the suffix as a number.
 */
#include "preview/mailings/PackPathName.h"

#include <algorithm>
#include <climits>

PackPathName PackPathName::parse(const std::string& name)
{
    PackPathName parsed;
    // The underscore ends the parse here, so a colon in such a name stays in the id.
    if (!name.empty() && name.front() == '_') {
        parsed.inTempDB = true;
        parsed.id = name.substr(1);
        return parsed;
    }
    parsed.id = name;
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return parsed;
    // all_of is true for an empty range, so "12:" still splits into "12" and ":", while "a:b"
    // stays whole.
    const bool digitsOnly = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(colon) + 1, name.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly)
        return parsed;
    parsed.id = name.substr(0, colon);
    parsed.letterSuffix = name.substr(colon);
    return parsed;
}

long PackPathName::letterNumber(const std::string& suffix)
{
    if (suffix.size() < 2 || suffix.front() != ':')
        return 0;
    long long n = 0;
    for (std::size_t i = 1; i < suffix.size(); ++i) {
        n = n * 10 + (suffix[i] - '0');
        // Checked after each digit, so n cannot overflow however long the suffix is.
        if (n > INT_MAX)
            return INT_MAX;
    }
    return static_cast<long>(n);
}
