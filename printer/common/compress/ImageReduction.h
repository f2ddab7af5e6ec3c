#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/emf/RecordWalker.h"
#include "printer/common/compress/RecordCacheMap.h"

namespace vlprn {

// The fields of an EMR_STRETCHDIBITS that the reduction reads and writes.
struct StretchDibits {
    int32_t xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0;
    uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
    int32_t cxDest = 0, cyDest = 0;

    // Throws emf::EmfError when the record is shorter than its fixed part.
    static StretchDibits read(emf::ByteView record);
};

namespace stretchdibits {
constexpr size_t X_SRC = 32, Y_SRC = 36, CX_SRC = 40, CY_SRC = 44;
constexpr size_t OFF_BMI = 48, CB_BMI = 52, OFF_BITS = 56, CB_BITS = 60;
constexpr size_t CX_DEST = 72, CY_DEST = 76;
constexpr uint32_t FIXED_SIZE = 80;  // also the prefix that a cached record keeps
} // namespace stretchdibits

// True when an image drawn by `f` from a bitmap of bmWidth x bmHeight pixels (height
// negative for top-down) is worth re-rendering at the drawn size: the source starts
// inside, the drawn size is positive and below the bitmap's in both directions, and it
// covers less than half of the bitmap's area.
bool passesReductionTest(const StretchDibits& f, int32_t bmWidth, int32_t bmHeight);

// A record re-rendered at its drawn size.
struct ReducedRecord {
    std::string record;  // same size as the input
    ReducedImage image;  // what the cache keeps (payload: bytes 80 up to the end of bits/bitmap info)
    uint32_t oldBits = 0;
};

// Re-renders the bitmap of an EMR_STRETCHDIBITS that passes the reduction test at its
// drawn size (our own area-averaging scaler; palette, run-length, JPEG and PNG bitmaps are
// kept). The record keeps its size: the new bits go where the old ones were and zeros
// follow. Nothing when the test fails, the format is not handled, the bitmap info or bits
// lie outside the record or overlap, or the new bits would not be smaller.
std::optional<ReducedRecord> reduceStretchDibits(emf::ByteView record);

// The prefix of a later use of a reduced first occurrence, patched to describe the
// reduced bitmap, when that use passes the reduction test (the bitmap's size is read
// from the cached payload, as the use's own prefix has no bitmap header) and places the
// bitmap as the first occurrence did. Nothing otherwise.
std::optional<std::string> reducedReferencePrefix(emf::ByteView record, const CacheEntry& entry);

} // namespace vlprn
