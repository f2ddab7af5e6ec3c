#include "platform/emf/CacheableRecord.h"

#include "platform/emf/RecordTypes.h"

namespace emf {
namespace {

constexpr uint32_t SETDIBITS_PREFIX = 76;
constexpr uint32_t STRETCHDIBITS_PREFIX = 80;
constexpr uint32_t EXTESCAPE_PREFIX = 12;

// Source rectangle at 32 (x, y, cx, cy), bitmap-info offset at 48: the same layout in
// both bitmap records. A record whose bitmap header lies outside it is not cacheable.
bool drawsWholeBitmap(const Record& record)
{
    const ByteView v = record.bytes;
    if (v.i32(32) != 0 || v.i32(36) != 0)
        return false;
    const uint32_t bmi = v.u32(48);
    if (!v.holds(bmi, 12))
        return false;
    const int32_t width = v.i32(bmi + 4);
    const int32_t height = v.i32(bmi + 8);
    const int32_t srcWidth = v.i32(40);
    const int32_t srcHeight = v.i32(44);
    return srcWidth == width && (srcHeight == height || static_cast<int64_t>(srcHeight) == -static_cast<int64_t>(height));
}

} // namespace

uint32_t cacheablePrefix(const Record& record)
{
    switch (record.type) {
    case rec::SETDIBITSTODEVICE:
        return record.size() > 120 && drawsWholeBitmap(record) ? SETDIBITS_PREFIX : 0;
    case rec::STRETCHDIBITS:
        return record.size() >= 125 && drawsWholeBitmap(record) ? STRETCHDIBITS_PREFIX : 0;
    case rec::EXTESCAPE:
        return record.size() >= 13 ? EXTESCAPE_PREFIX : 0;
    default:
        return 0;
    }
}

} // namespace emf
