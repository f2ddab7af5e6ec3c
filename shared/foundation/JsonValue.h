#pragma once

#include <jansson.h>

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The value handle of the JSON wrapper. Every JSON datum of the system (command
// bodies, configuration files and parts, requests to the operator's server) is a
// jansson node held through these handles; only the wrapper calls jansson.
//
// Ownership contract:
// - A handle holds one node or none ("empty": a missing member or an index past the
//   end; different from the JSON null value).
// - Copying a handle shares the node (one count up); moving takes it over and leaves
//   the source empty. jansson's static nodes (true, false, null) are never counted.
// - The count is a plain, non-atomic counter: a node and every handle sharing it
//   belong to one thread at a time. Hand data to another thread by moving it, or
//   deepCopy() it first.
// - Containers (json::Object, json::Array) copy themselves, one level deep, before
//   they are changed while shared; a member read out of a container is a shared
//   handle, so changing it never changes the parent until it is stored back.
namespace json {

// The wrapper's only exception type. Its texts are part of the system's behaviour
// (callers and peers show them), so they are fixed where they are thrown.
class Exc : public std::runtime_error {
public:
    explicit Exc(const char* what) : std::runtime_error(what) {}
    explicit Exc(const std::string& what) : std::runtime_error(what) {}
};

class Object;
class Array;

namespace detail {
// Constructor tag: the handle takes over a reference the caller already owns.
struct Adopt {};
inline constexpr Adopt adopt{};
} // namespace detail

class Value {
public:
    Value() noexcept = default;
    Value(bool v);
    // Integers become jansson integers (64-bit signed). Unsigned 64-bit values keep
    // their bits, so one above INT64_MAX reads back negative.
    Value(unsigned char v);
    Value(short v);
    Value(unsigned short v);
    Value(int v);
    Value(unsigned int v);
    Value(long v);
    Value(unsigned long v);
    Value(long long v);
    Value(unsigned long long v);
    // A real; NaN and infinities (which JSON cannot hold) give an empty handle.
    Value(double v);
    // Strings are stored unchecked: text that is not UTF-8 makes output fail later
    // (repair it with json::ensureValidUtf8 first). A null pointer gives an empty handle.
    Value(const char* v);
    Value(const std::string& v);
    // The one door from jansson's own type: shares the node (one count up).
    explicit Value(json_t* node) noexcept : node_(incref(node)) {}

    Value(const Value& other) noexcept : node_(incref(other.node_)) {}
    Value(Value&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    ~Value() { decref(node_); }

    Value& operator=(const Value& other) noexcept
    {
        json_t* old = node_;
        node_ = incref(other.node_);
        decref(old);
        return *this;
    }
    Value& operator=(Value&& other) noexcept
    {
        if (this != &other) {
            decref(node_);
            node_ = other.node_;
            other.node_ = nullptr;
        }
        return *this;
    }

    // reset(const&) shares the other node; reset(&&) takes it over.
    void reset(const Value& other) noexcept { *this = other; }
    void reset(Value&& other) noexcept { *this = std::move(other); }
    void swap(Value& other) noexcept
    {
        json_t* tmp = node_;
        node_ = other.node_;
        other.node_ = tmp;
    }
    // A new handle on a deep copy (safe to hand to another thread); empty stays empty.
    Value deepCopy() const;
    // True when both handles hold the very same node (or both are empty).
    bool isSameVal(const Value& other) const noexcept { return node_ == other.node_; }

    // Two empty handles are equal, an empty and a non-empty one are not; otherwise
    // structural equality (an integer never equals a real).
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Type tests: all false on an empty handle, except isEmpty.
    bool isEmpty() const noexcept { return node_ == nullptr; }
    bool isNull() const noexcept { return json_is_null(node_); }
    bool isBool() const noexcept { return json_is_boolean(node_); }
    bool isInt() const noexcept { return json_is_integer(node_); }
    bool isFloat() const noexcept { return json_is_real(node_); }
    bool isString() const noexcept { return json_is_string(node_); }
    bool isArray() const noexcept { return json_is_array(node_); }
    bool isObject() const noexcept { return json_is_object(node_); }

    // Strict reads: throw json::Exc "JSON error: Wrong type: <held>. Expected type:
    // <wanted>" on another type or an empty handle. asFloat takes reals only.
    bool asBool() const;
    std::int64_t asInt() const;
    double asFloat() const;
    std::string asString() const;
    // The node's own characters: valid while the node lives.
    const char* c_str() const;
    // The same with their length (a string may hold zero bytes).
    std::string_view asStringView() const;
    // This very handle viewed as an array (object); no count changes.
    const Array& asArray() const&;
    Array& asArray() &;
    const Object& asObject() const&;
    Object& asObject() &;
    // On a temporary (a member read out of a container, say) a view would dangle as
    // soon as the full expression ends, so these give a handle of their own instead.
    Array asArray() &&;
    Array asArray() const&&;
    Object asObject() &&;
    Object asObject() const&&;

    // Safe reads: never throw. asFloatSafe converts an integer; asIntSafe gives 0 for
    // a real. asArraySafe/asObjectSafe share the node when the type fits, otherwise
    // give a new empty container attached to nothing.
    bool asBoolSafe() const noexcept { return json_is_true(node_); }
    std::int64_t asIntSafe() const noexcept { return isInt() ? json_integer_value(node_) : 0; }
    double asFloatSafe() const noexcept;
    std::string asStringSafe() const;
    const char* c_strSafe() const noexcept;
    Array asArraySafe() const;
    Object asObjectSafe() const;

    // Human-readable text: "#absent#" for an empty handle, a string as its raw
    // characters in double quotes (no escaping), numbers with the stream's own
    // formatting, containers as JSON with the stream's JSON words (see JsonStream.h).
    void dump(std::ostream& os) const;
    // The same into a fresh string stream: containers come out compact and unsorted.
    std::string dump() const;

protected:
    Value(json_t* node, detail::Adopt) noexcept : node_(node) {}

    // Type name used in messages: "empty", "object", "array", "string", "integer",
    // "float", "boolean", "null" or "unknown".
    static const char* type2String(const json_t* node) noexcept;
    // Before a container changes: when another holder shares the node, replace it by
    // a shallow copy so the other holders keep the old content.
    void cow();

    json_t* node() const noexcept { return node_; }

    // Plain (non-atomic) counting of jansson's own count; static nodes carry the
    // reserved value SIZE_MAX and are left alone.
    static json_t* incref(json_t* node) noexcept
    {
        if (node && node->refcount != static_cast<size_t>(-1))
            node->refcount = node->refcount + 1;
        return node;
    }
    static void decref(json_t* node) noexcept
    {
        if (!node || node->refcount == static_cast<size_t>(-1))
            return;
        const size_t left = node->refcount - 1;
        node->refcount = left;
        if (left == 0)
            json_delete(node);
    }

private:
    [[noreturn]] void onCastErr(const char* expected) const;

    json_t* node_ = nullptr;

    friend class Object;
    friend class Array;
    friend std::ostream& operator<<(std::ostream& os, const Object& obj);
    friend std::ostream& operator<<(std::ostream& os, const Array& arr);
    friend void appendCompact(std::string& out, const Object& obj);
    friend std::istream& operator>>(std::istream& is, Object& obj);
    friend std::istream& operator>>(std::istream& is, Array& arr);
    friend Object strToObject(const char* data, size_t size);
    friend Array strToArray(const char* data, size_t size);
};

// A handle on the JSON null node (not empty).
extern const Value NULL_VALUE;

} // namespace json
