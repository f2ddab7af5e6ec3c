#pragma once

#include <string>
#include <string_view>

namespace prn {

// The namespaces of a named object: the machine's (every session sees it) and the session's.
inline constexpr std::u16string_view GLOBAL_PREFIX = u"Global\\";
inline constexpr std::u16string_view LOCAL_PREFIX = u"Local\\";

// Longest POSIX name (in bytes, with its leading '/') that an object keeps as it is;
// longer ones become their prefix followed by the SHA-256 of the rest in hex.
inline constexpr std::size_t MAX_PLAIN_OBJECT_NAME = 200;

// The POSIX shared-memory name of a named object: "Global\x" → "/vl.g.x", "Local\x" (and
// a name without namespace) → "/vl.l.<uid>.x" of the calling user; '/' and '\' in x → '_'.
std::string posixObjectName(std::u16string_view name);

} // namespace prn
