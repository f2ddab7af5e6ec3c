#pragma once

#include "servicelib/commands/CfgPartKey.h"

#include <cstddef>
#include <string>

namespace VLSvc {

// The longest part key a set command may name.
inline constexpr std::size_t MAX_SET_PART_KEY_LENGTH = 255;

// Whether a set-part command may store under this key: the text is the command's part
// name, '/', and a node id in its stored form (the global root's empty id included),
// valid UTF-8 without control characters and at most MAX_SET_PART_KEY_LENGTH bytes.
// The node id's tokens are "u=", "o=" or "a=" and a name that holds no '/' or '=' and is
// neither "." nor ".."; only the last token may be empty (a node under the global root).
// Keys of the service's own records ("#...") never pass.
bool isSetPartKeyFor(const CfgPartKey& key, const std::string& partName);

} // namespace VLSvc
