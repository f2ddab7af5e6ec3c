#pragma once

#include "outside/libVLDB/PackInfo.h"

#include <cstdint>
#include <string_view>

namespace Ipc {

// Reads the summary blob the database server stores (the text of
// PackInfoPartial::dbSerialize) straight from its bytes, without building a JSON tree:
// listing a folder reads one blob per mailing, and the tree costs several times the
// fields themselves.
//
// It takes only the form this library writes, with any white space and key order: the
// blob's own keys once or more, texts where texts belong, integers that fit 64 bits
// where numbers belong, and use records made of their own keys. For anything else
// (another key, another type, a real, a use record that is not an object, text the
// JSON reader refuses) it returns false and out is unspecified: the caller then reads
// the blob with the general reader, which decides what such a blob means. Whenever it
// returns true, out equals PackInfoPartial(json::strToObject(bytes), maxLockAgeSecs, now).
bool readStoredBlob(std::string_view bytes, std::int64_t maxLockAgeSecs, std::int64_t now, PackInfoPartial& out);

} // namespace Ipc
