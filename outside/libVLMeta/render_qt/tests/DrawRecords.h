#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/emf/tests/RawPage.h"

// Bodies of the drawing records the tests write (everything after type and size).
namespace drawtest {

using emftest::f32s;
using emftest::u32s;

constexpr uint32_t RED = 0x0000FF, GREEN = 0x00FF00, BLUE = 0xFF0000, BLACK = 0;

inline std::string rect(int32_t l, int32_t t, int32_t r, int32_t b)
{
    return u32s({static_cast<uint32_t>(l), static_cast<uint32_t>(t), static_cast<uint32_t>(r),
                 static_cast<uint32_t>(b)});
}

// A solid brush under handle `handle`, selected.
inline emftest::RawPage& solidBrush(emftest::RawPage& page, uint32_t handle, uint32_t colour)
{
    return page.record(39, u32s({handle, 0, colour, 0})).record(37, u32s({handle}));
}
inline emftest::RawPage& noPen(emftest::RawPage& page)
{
    return page.record(37, u32s({0x80000008}));
}
// POLYPOLYGON of the given figures.
inline std::string polyPolygon(const std::vector<std::vector<std::pair<int32_t, int32_t>>>& figures)
{
    std::string body = rect(0, 0, 0, 0);
    uint32_t total = 0;
    for (const auto& f : figures)
        total += static_cast<uint32_t>(f.size());
    body += u32s({static_cast<uint32_t>(figures.size()), total});
    for (const auto& f : figures)
        body += u32s({static_cast<uint32_t>(f.size())});
    for (const auto& f : figures)
        for (const auto& [x, y] : f)
            body += u32s({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    return body;
}

// Region data (header and rectangles) of the rectangles given as l, t, r, b.
inline std::string region(const std::vector<std::array<int32_t, 4>>& rects)
{
    const auto count = static_cast<uint32_t>(rects.size());
    std::string data = u32s({32, 1, count, count * 16}) + rect(0, 0, 0, 0);
    for (const auto& r : rects)
        data += rect(r[0], r[1], r[2], r[3]);
    return data;
}
// The body of a region-drawing record: bounds, the data's byte count, `fields`, the data.
inline std::string regionDrawing(const std::string& fields, const std::string& data)
{
    return rect(0, 0, 0, 0) + u32s({static_cast<uint32_t>(data.size())}) + fields + data;
}
// The body of EXTSELECTCLIPRGN.
inline std::string clipRegion(uint32_t mode, const std::string& data)
{
    return u32s({static_cast<uint32_t>(data.size()), mode}) + data;
}

// EXTCREATEFONTINDIRECTW body: a logical font of `height` (negative: em height) and
// `escapement` (tenths of a degree) with the given face, under handle `handle`.
inline std::string font(uint32_t handle, int32_t height, int32_t escapement, const std::u16string& face)
{
    std::string body = u32s({handle, static_cast<uint32_t>(height), 0, static_cast<uint32_t>(escapement),
                             static_cast<uint32_t>(escapement), 400, 0, 0});
    for (char16_t c : face)
        emf::putU16(body, c);
    body.resize(4 + 28 + 64, '\0');
    return body;
}

} // namespace drawtest
