/*
 * Reads rectangles and points from JSON objects and writes them back, with all zeroes standing for
 * "not set": such a shape is written as an empty object, and an empty value is accepted when
 * reading.
 */
#include "servicelib/cfg/Geometry.h"

namespace Cfg {

namespace {

std::int32_t readCoordinate(const json::Object& obj, const char* key)
{
    // Keeps the low 32 bits instead of clamping: 4294967297 becomes 1, and 4294967295 becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(obj[key].asIntSafe())));
}

} // namespace

Rect::Rect(const json::Value& value)
{
    if (value.isEmpty())
        return;
    const json::Object& obj = value.asObject();
    left = readCoordinate(obj, "left");
    top = readCoordinate(obj, "top");
    right = readCoordinate(obj, "right");
    bottom = readCoordinate(obj, "bottom");
}

json::Object Rect::serialize() const
{
    if (isZeroes())
        return json::Object();
    return json::Object{{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

Point::Point(const json::Value& value)
{
    if (value.isEmpty())
        return;
    const json::Object& obj = value.asObject();
    x = readCoordinate(obj, "x");
    y = readCoordinate(obj, "y");
}

json::Object Point::serialize() const
{
    if (isZeroes())
        return json::Object();
    return json::Object{{"x", x}, {"y", y}};
}

} // namespace Cfg
