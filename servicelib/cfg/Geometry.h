#pragma once

#include "servicelib/cfg/CfgJsonForm.h"
#include "shared/foundation/Json.h"

#include <cstdint>

// Page geometry of the print area and the extraction zones: signed 32-bit coordinates
// in the page units of the desktop program and the capture side.
namespace Cfg {

// JSON: {"left", "top", "right", "bottom"}, all four written when any is not 0, {} when
// all are 0. Reading is lenient: a missing or non-integer member is 0 and a wider
// integer keeps its low 32 bits.
class Rect {
public:
    Rect() = default;
    Rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
        : left(left), top(top), right(right), bottom(bottom)
    {
    }
    // An empty handle gives all 0; any other value must be an object (else json::Exc).
    explicit Rect(const json::Value& value);

    json::Object serialize() const;
    bool isZeroes() const noexcept { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool operator==(const Rect&) const = default;

    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// JSON: {"x", "y"} when either is not 0, {} otherwise; read as Rect is.
class Point {
public:
    Point() = default;
    Point(std::int32_t x, std::int32_t y) : x(x), y(y) {}
    explicit Point(const json::Value& value);

    json::Object serialize() const;
    bool isZeroes() const noexcept { return x == 0 && y == 0; }
    bool operator==(const Point&) const = default;

    std::int32_t x = 0;
    std::int32_t y = 0;
};

// As a field value the rectangle must be present as an object; the lenient reading
// applies to its members.
template <>
struct JsonForm<Rect> {
    static json::Value write(const Rect& v) { return v.serialize(); }
    static Rect read(const json::Value& j) { return Rect(j.asObject()); }
};

} // namespace Cfg
