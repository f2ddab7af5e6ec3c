#pragma once

#include "shared/foundation/Json.h"

#include <cstdint>
#include <string>
#include <type_traits>

// How each field value type is written to and read from JSON. A value type of a part
// specialises Cfg::JsonForm next to its own definition; read() uses the strict reads of
// the JSON wrapper, so a member of the wrong JSON type throws json::Exc naming both the
// type found and the type expected.
namespace Cfg {

template <typename T, typename Enable = void>
struct JsonForm; // no generic form: a field of an unknown type does not compile

template <>
struct JsonForm<std::string> {
    static json::Value write(const std::string& v) { return json::Value(v); }
    static std::string read(const json::Value& j) { return j.asString(); }
};

template <>
struct JsonForm<bool> {
    static json::Value write(bool v) { return json::Value(v); }
    static bool read(const json::Value& j) { return j.asBool(); }
};

// 32-bit integers keep the low 32 bits of the stored 64-bit integer, so a value written
// by a wider writer still reads without an error.
template <>
struct JsonForm<int> {
    static json::Value write(int v) { return json::Value(v); }
    static int read(const json::Value& j)
    {
        return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(j.asInt())));
    }
};

template <>
struct JsonForm<long long> {
    static json::Value write(long long v) { return json::Value(v); }
    static long long read(const json::Value& j) { return static_cast<long long>(j.asInt()); }
};

// The part enums are 32-bit integers on the wire.
template <typename E>
struct JsonForm<E, std::enable_if_t<std::is_enum_v<E>>> {
    static_assert(sizeof(E) == 4, "part enums travel as 32-bit integers");
    static json::Value write(E v) { return json::Value(static_cast<std::int32_t>(v)); }
    static E read(const json::Value& j) { return static_cast<E>(JsonForm<int>::read(j)); }
};

} // namespace Cfg
