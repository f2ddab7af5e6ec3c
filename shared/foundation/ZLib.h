#pragma once

#include "shared/foundation/MemBuffer.h"

#include <string>

namespace Compress {

// The text compressed in zlib format (RFC 1950) at zlib's default level; the result's
// size is the compressed length. Texts of 4 GiB or more, and any zlib failure, log an
// error and throw ZipExc.
MemBuffer<0> zLibCompress(const std::string& text);

} // namespace Compress
