#pragma once

// Internal to the JSON wrapper's sources; not for other modules.
//
// jansson reads and writes text one code point at a time through callbacks, which
// makes it cost over a hundred instructions per byte of string; command bodies are
// mostly long plain strings. These two routines handle the common shapes directly on
// jansson's nodes and leave everything else to jansson, so results and error texts
// stay jansson's own: a text or tree they decline is simply handed to jansson.
#include <jansson.h>

#include <cstddef>
#include <string>

namespace json::detail {

// Appends the compact text of an object or array node, byte for byte what jansson
// writes with JSON_COMPACT. False when the node holds something left to jansson (a
// string that is not well-formed UTF-8, a node nested implausibly deep, a node that is
// neither object nor array); out then holds a partial text the caller discards.
bool appendCompactText(const json_t* node, std::string& out);

// About the length of the node's compact text without escapes, found without reading
// any string's bytes: enough to size the output once for a body of long strings.
std::size_t compactTextSizeHint(const json_t* node);

// Parses a JSON text whose top level is an object or an array and returns a new
// reference. Declines (nullptr) on every text it does not fully handle itself: errors
// of any kind, real numbers, integers of more than 18 digits, \u escapes, depths over
// a few hundred levels. The caller then parses the text with jansson.
json_t* parseCommonText(const char* data, std::size_t size);

} // namespace json::detail
