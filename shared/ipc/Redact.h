#pragma once

#include "shared/foundation/Json.h"

#include <cstddef>
#include <string>

namespace Ipc {

// Compact JSON text of the body with the value of every secret member
// (secrets::isSecretMember) replaced by "***", cut to at most maxBytes bytes: for trace
// lines, which must never carry a password, a token, key material or a code. Nested
// objects and arrays are searched too. The body itself is left unchanged.
std::string redactedPrefix(const json::Object& body, std::size_t maxBytes);

} // namespace Ipc
