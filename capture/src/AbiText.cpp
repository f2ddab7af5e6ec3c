/*
 * Carries texts across the exported interface by copying them: into the caller's buffer, into a
 * new array, or into the library's own strings.
 */
#include "capture/src/AbiText.h"

#include "shared/foundation/Platform.h"

#include <algorithm>

namespace capture {

bool writePackId(char16_t* buffer, std::size_t units, const std::u16string& prefix, const std::u16string& id)
{
    // The NUL counts too: of 30 units, the prefix "_" leaves room for an id of 28.
    if (!buffer || prefix.size() + id.size() + 1 > units)
        return false;
    char16_t* end = std::copy(prefix.begin(), prefix.end(), buffer);
    end = std::copy(id.begin(), id.end(), end);
    *end = u'\0';
    return true;
}

std::unique_ptr<char16_t[]> makeIdList(const std::vector<std::string>& ids)
{
    std::u16string all;
    for (const std::string& id : ids) {
        all += Platform::utf82utf16(id);
        all += u'\0';
    }
    // "a" and "b" give a, NUL, b, NUL, NUL; no ids give a lone NUL.
    all += u'\0';
    auto list = std::make_unique<char16_t[]>(all.size());
    std::copy(all.begin(), all.end(), list.get());
    return list;
}

std::u16string readText(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

} // namespace capture
