#pragma once

// Internal to the JSON wrapper's sources; not for other modules.
#include <jansson.h>

#include <ostream>

namespace json {

// Writes a node as JSON text with the stream's JSON words (see JsonStream.h) and the
// errors documented for operator<<.
void dumpToStream(std::ostream& os, const json_t* node);

} // namespace json
