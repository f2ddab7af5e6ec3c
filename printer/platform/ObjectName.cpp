/*
 * Turns a namespaced UTF-16 name into one flat shared-memory name, equal for equal input and,
 * outside the global namespace, distinct per real user ID.
 */
#include "ObjectName.h"

#include "AtomicFile.h"
#include "WideText.h"

#include <unistd.h>

#include <algorithm>

namespace prn {

namespace {


} // namespace

std::string posixObjectName(std::u16string_view name)
{
    std::string prefix;
    if (name.starts_with(GLOBAL_PREFIX)) {
        prefix = "/vl.g.";
        name.remove_prefix(GLOBAL_PREFIX.size());
    } else {
        if (name.starts_with(LOCAL_PREFIX))
            name.remove_prefix(LOCAL_PREFIX.size());
        prefix = "/vl.l." + std::to_string(::getuid()) + ".";
    }
    std::string rest = toUtf8(name);
    std::replace(rest.begin(), rest.end(), '/', '_');
    std::replace(rest.begin(), rest.end(), '\\', '_');
    // Counted in UTF-8 bytes: after the 6-byte "/vl.g.", 194 bytes still fit, while 195 become 6 +
    // 64 = 70.
    if (prefix.size() + rest.size() > MAX_PLAIN_OBJECT_NAME)
        return prefix + sha256Hex(rest);
    return prefix + rest;
}

} // namespace prn
