/*
 * Implements the value handle over jansson nodes: it builds nodes from C++ values, copies and
 * compares them, and reads them back. Strict reads test the type and throw through onCastErr,
 * while the Safe reads fall back to a neutral value. Container access views an lvalue handle in
 * place but gives a temporary's node to a handle of its own. cow() separates a shared node before
 * a change, and dump() produces text for people.
 */
#include "shared/foundation/JsonValue.h"

#include "shared/foundation/JsonArray.h"
#include "shared/foundation/JsonDetail.h"
#include "shared/foundation/JsonObject.h"

#include <new>
#include <ostream>
#include <sstream>

namespace json {

const Value NULL_VALUE(json_null());

Value::Value(bool v) : node_(v ? json_true() : json_false()) {}
// json_integer returns a new reference with a count of 1, which the handle keeps as its own, so no
// incref is needed here or in the constructors below.
Value::Value(unsigned char v) : node_(json_integer(v)) {}
Value::Value(short v) : node_(json_integer(v)) {}
Value::Value(unsigned short v) : node_(json_integer(v)) {}
Value::Value(int v) : node_(json_integer(v)) {}
Value::Value(unsigned int v) : node_(json_integer(v)) {}
Value::Value(long v) : node_(json_integer(v)) {}
Value::Value(unsigned long v) : node_(json_integer(static_cast<json_int_t>(v))) {}
Value::Value(long long v) : node_(json_integer(v)) {}
// The cast keeps the 64 bits, so 18446744073709551615 is stored as -1.
Value::Value(unsigned long long v) : node_(json_integer(static_cast<json_int_t>(v))) {}
Value::Value(double v) : node_(json_real(v)) {}
Value::Value(const char* v) : node_(v ? json_string_nocheck(v) : nullptr) {}
// The explicit length keeps zero bytes inside the string, whereas the pointer form above ends at
// the first one.
Value::Value(const std::string& v) : node_(json_stringn_nocheck(v.data(), v.size())) {}

Value Value::deepCopy() const
{
    if (!node_)
        return Value();
    // The static nodes true, false and null come back as themselves, which is harmless because
    // they are not counted.
    json_t* copy = json_deep_copy(node_);
    if (!copy)
        throw std::bad_alloc();
    return Value(copy, detail::adopt);
}

bool Value::operator==(const Value& other) const
{
    // json_equal returns 0 when either side is null, so two empty handles have to be matched here
    // by comparing the pointers.
    if (!node_ || !other.node_)
        return node_ == other.node_;
    return json_equal(node_, other.node_) != 0;
}

const char* Value::type2String(const json_t* node) noexcept
{
    if (!node)
        return "empty";
    switch (json_typeof(node)) {
    case JSON_OBJECT: return "object";
    case JSON_ARRAY: return "array";
    case JSON_STRING: return "string";
    case JSON_INTEGER: return "integer";
    case JSON_REAL: return "float";
    case JSON_TRUE:
    case JSON_FALSE: return "boolean";
    case JSON_NULL: return "null";
    }
    return "unknown";
}

void Value::cow()
{
    // A sole owner may change its node in place, and static nodes are not counted at all. With a
    // count of 3, the handle moves to a copy with a count of 1 and the original drops to 2.
    if (!node_ || node_->refcount == static_cast<size_t>(-1) || node_->refcount <= 1)
        return;
    // jansson's json_copy is shallow for containers: the copy holds the same members.
    json_t* copy = json_copy(node_);
    // The old node is released only after the copy exists, so a failed copy leaves the handle as
    // it was.
    if (!copy)
        throw std::bad_alloc();
    decref(node_);
    node_ = copy;
}

void Value::onCastErr(const char* expected) const
{
    throw Exc(std::string("JSON error: Wrong type: ") + type2String(node_) + ". Expected type: " + expected);
}

bool Value::asBool() const
{
    if (!isBool())
        onCastErr("boolean");
    return json_is_true(node_);
}

std::int64_t Value::asInt() const
{
    if (!isInt())
        onCastErr("integer");
    return json_integer_value(node_);
}

double Value::asFloat() const
{
    if (!isFloat())
        onCastErr("float");
    return json_real_value(node_);
}

std::string Value::asString() const
{
    if (!isString())
        onCastErr("string");
    return std::string(json_string_value(node_), json_string_length(node_));
}

const char* Value::c_str() const
{
    if (!isString())
        onCastErr("string");
    return json_string_value(node_);
}

std::string_view Value::asStringView() const
{
    if (!isString())
        onCastErr("string");
    return std::string_view(json_string_value(node_), json_string_length(node_));
}

// Array and Object add no data to Value, so a handle holding the right node can be
// used as one in place.
const Array& Value::asArray() const&
{
    if (!isArray())
        onCastErr("array");
    return static_cast<const Array&>(*this);
}

Array& Value::asArray() &
{
    if (!isArray())
        onCastErr("array");
    return static_cast<Array&>(*this);
}

const Object& Value::asObject() const&
{
    if (!isObject())
        onCastErr("object");
    return static_cast<const Object&>(*this);
}

Object& Value::asObject() &
{
    if (!isObject())
        onCastErr("object");
    return static_cast<Object&>(*this);
}

Array Value::asArray() &&
{
    if (!isArray())
        onCastErr("array");
    // The node moves into the result with its count unchanged and this handle becomes empty. The
    // type test comes first, so after a throw the handle still holds its node.
    return Array(std::exchange(node_, nullptr), detail::adopt);
}

Array Value::asArray() const&&
{
    if (!isArray())
        onCastErr("array");
    // A const temporary cannot be emptied, so the node is shared instead: a count of 1 becomes 2,
    // and the result owns the added reference.
    return Array(incref(node_), detail::adopt);
}

Object Value::asObject() &&
{
    if (!isObject())
        onCastErr("object");
    return Object(std::exchange(node_, nullptr), detail::adopt);
}

Object Value::asObject() const&&
{
    if (!isObject())
        onCastErr("object");
    return Object(incref(node_), detail::adopt);
}

double Value::asFloatSafe() const noexcept
{
    if (isFloat())
        return json_real_value(node_);
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (isInt())
        return static_cast<double>(json_integer_value(node_));
    return 0.0;
}

std::string Value::asStringSafe() const
{
    if (!isString())
        return std::string();
    return std::string(json_string_value(node_), json_string_length(node_));
}

const char* Value::c_strSafe() const noexcept
{
    return isString() ? json_string_value(node_) : "";
}

Array Value::asArraySafe() const
{
    if (isArray())
        return Array(incref(node_), detail::adopt);
    return Array();
}

Object Value::asObjectSafe() const
{
    if (isObject())
        return Object(incref(node_), detail::adopt);
    return Object();
}

void Value::dump(std::ostream& os) const
{
    if (!node_) {
        os << "#absent#";
        return;
    }
    switch (json_typeof(node_)) {
    case JSON_OBJECT:
    case JSON_ARRAY:
        dumpToStream(os, node_);
        break;
    case JSON_STRING:
        // Raw characters on purpose: this is the text form for people (log lines), not JSON.
        os << '"';
        // Written by length, so zero bytes inside the string do not cut it short.
        os.write(json_string_value(node_), static_cast<std::streamsize>(json_string_length(node_)));
        os << '"';
        break;
    case JSON_INTEGER:
        os << json_integer_value(node_);
        break;
    case JSON_REAL:
        // The stream's precision applies: with the default of 6 digits, 1234567.0 comes out as
        // 1.23457e+06.
        os << json_real_value(node_);
        break;
    case JSON_TRUE:
        os << "true";
        break;
    case JSON_FALSE:
        os << "false";
        break;
    case JSON_NULL:
        os << "null";
        break;
    }
}

// The fresh stream has its ignore-errors word at 0, so a container holding text that is not UTF-8
// throws here, while a lone string of that kind is written as it is.
std::string Value::dump() const
{
    std::ostringstream os;
    dump(os);
    return std::move(os).str();
}

} // namespace json
