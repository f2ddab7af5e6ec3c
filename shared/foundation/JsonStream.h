#pragma once

#include "shared/foundation/JsonArray.h"
#include "shared/foundation/JsonObject.h"

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>

// JSON text in and out of streams and byte ranges.
//
// Output reads three per-stream words, 0 on a stream that never received one:
// - the indent: 0 writes compact text; otherwise (indent & 31) spaces per level, so a
//   multiple of 32 writes one line with jansson's default separators;
// - the sort flag: keys sorted when 1, in member order otherwise;
// - the ignore-errors flag: when 1, a value that cannot be written (a string or key
//   that is not UTF-8) does not throw and what was written stays written.
// The words stay on the stream for every later JSON output.
namespace json {

// os << json::setOStreamIdent(4) sets the indent word of os.
struct setOStreamIdent {
    explicit setOStreamIdent(int indent) : indent(indent) {}
    int indent;
};
std::ostream& operator<<(std::ostream& os, const setOStreamIdent& ident);

// Manipulators: sort keys, keep member order, and ignore output errors (for good:
// nothing clears that word again).
std::ostream& setOStreamSorted(std::ostream& os);
std::ostream& setOStreamNotSorted(std::ostream& os);
std::ostream& setIgnoreOutErrs(std::ostream& os);

// Writes the JSON text. Throws json::Exc "JSON error: Output stream is not in a good
// state. Check permissions." when the stream is (or goes) bad, and "JSON serialization
// failed (invalid UTF8 string?)" when jansson refuses a value, unless the stream's
// ignore-errors word is set.
std::ostream& operator<<(std::ostream& os, const Object& obj);
std::ostream& operator<<(std::ostream& os, const Array& arr);

// Appends the compact text that os << obj writes on a stream without format words,
// sizing out once for it rather than growing a stream buffer: the way to build a large
// body. Throws json::Exc "JSON serialization failed (invalid UTF8 string?)" when
// jansson refuses a value; out then holds what it held before.
void appendCompact(std::string& out, const Object& obj);

// Replaces the handle's node by one JSON text read in blocks to the end of the stream
// (one object or array, only white space after it; a repeated key keeps its last
// value). Throws json::Exc:
// - "JSON error: Input stream is not in a good state. Check existence and permissions."
// - "JSON error: Deserialization failure (line L, clm C, pos P). <jansson's text>"
// - "JSON error: Deserialization failure: Expecting object but deserialized <type>"
//   (array respectively); the handle then keeps the parsed node.
std::istream& operator>>(std::istream& is, Object& obj);
std::istream& operator>>(std::istream& is, Array& arr);

// Parses the bytes in place (they need not end with a zero); zero bytes give a new
// empty container without parsing. Errors as for operator>>.
Object strToObject(const char* data, size_t size);
Object strToObject(const std::string& text);
Array strToArray(const char* data, size_t size);
Array strToArray(const std::string& text);

// Parses as strToObject / strToArray into the given handle (its old node is released).
void stringToJson(const char* data, size_t size, Object& obj);
void stringToJson(const char* data, size_t size, Array& arr);

} // namespace json
