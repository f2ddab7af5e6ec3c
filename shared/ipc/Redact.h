#pragma once

#include "shared/foundation/Json.h"

#include <cstddef>
#include <string>

namespace Ipc {

// Compact JSON text of the body with every credential replaced by "***", cut to at
// most maxBytes bytes: for trace lines, which must never carry a password, a token or
// key material. A member is a credential when its key contains "pass" or "token"
// (any case) or is "key_data"; nested objects and arrays are searched too. The body
// itself is left unchanged.
std::string redactedPrefix(const json::Object& body, std::size_t maxBytes);

} // namespace Ipc
