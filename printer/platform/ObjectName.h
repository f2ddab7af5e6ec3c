#pragma once

#include <string>
#include <string_view>

namespace prn {

// Longest POSIX name (in bytes, with its leading '/') that an object keeps as it is;
// longer ones become their prefix followed by the SHA-256 of the rest in hex.
inline constexpr std::size_t MAX_PLAIN_OBJECT_NAME = 200;

// The POSIX shared-memory name of a named object: "Global\x" → "/vl.g.x", "Local\x" (and
// a name without namespace) → "/vl.l.<uid>.x" of the calling user; '/' and '\' in x → '_'.
std::string posixObjectName(std::u16string_view name);

} // namespace prn
