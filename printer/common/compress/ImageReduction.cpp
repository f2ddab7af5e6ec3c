/*
 * Shrinks the bitmap of a StretchDIBits record that is drawn with far fewer pixels than it holds.
 * reduceStretchDibits checks the layout, applies passesReductionTest, lets scaleDib average the
 * pixels and patches a copy of the record whose length and offsets stay the same. It also returns
 * a ReducedImage with the old placement and the new sizes. reducedReferencePrefix compares a later
 * record with that and builds the matching fixed part, so the source and size fields patched in
 * both functions must stay in step.
 */
#include "printer/common/compress/ImageReduction.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "printer/common/PrinterLog.h"
#include "printer/common/compress/DibScaler.h"

namespace vlprn {
namespace {

using namespace stretchdibits;

constexpr size_t BMI_WIDTH = 4, BMI_HEIGHT = 8, BMI_BIT_COUNT = 14, BMI_COMPRESSION = 16, BMI_SIZE_IMAGE = 20;
constexpr size_t BMI_CLR_USED = 32;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

void patch32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}
void patch16(std::string& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Bitmap info and bits after the fixed part, inside the record and not overlapping.
bool placementSound(const StretchDibits& f, size_t recordSize)
{
    // Summed in 64 bits, because 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the size
    // test.
    const uint64_t bmiEnd = uint64_t{f.offBmi} + f.cbBmi;
    const uint64_t bitsEnd = uint64_t{f.offBits} + f.cbBits;
    return f.offBmi >= FIXED_SIZE && f.offBits >= FIXED_SIZE && f.cbBmi >= 40 && bmiEnd <= recordSize &&
           bitsEnd <= recordSize && (bmiEnd <= f.offBits || bitsEnd <= f.offBmi);
}

} // namespace

// Reads fields across the fixed part, so callers first make sure that the record has FIXED_SIZE
// bytes.
StretchDibits StretchDibits::read(emf::ByteView r)
{
    StretchDibits f;
    f.xSrc = r.i32(X_SRC);
    f.ySrc = r.i32(Y_SRC);
    f.cxSrc = r.i32(CX_SRC);
    f.cySrc = r.i32(CY_SRC);
    f.offBmi = r.u32(OFF_BMI);
    f.cbBmi = r.u32(CB_BMI);
    f.offBits = r.u32(OFF_BITS);
    f.cbBits = r.u32(CB_BITS);
    f.cxDest = r.i32(CX_DEST);
    f.cyDest = r.i32(CY_DEST);
    return f;
}

bool passesReductionTest(const StretchDibits& f, int32_t bmWidth, int32_t bmHeight)
{
    if (f.xSrc < 0 || f.ySrc < 0 || f.cxDest <= 0 || f.cyDest <= 0 || bmHeight == INT_MIN)
        return false;
    // A negative height means top-down rows; only its magnitude counts here.
    const int64_t height = bmHeight < 0 ? -int64_t{bmHeight} : bmHeight;
    if (f.cxDest >= bmWidth || f.cyDest >= height)
        return false;
    // Passes only when the drawn area is less than half the bitmap's. A 1000 x 800 bitmap drawn at
    // 500 x 400 passes (400000 < 800000), at 800 x 600 it does not (960000).
    return 2 * int64_t{f.cxDest} * f.cyDest < int64_t{bmWidth} * height;
}

std::optional<ReducedRecord> reduceStretchDibits(emf::ByteView record)
{
    if (record.size() < FIXED_SIZE)
        return std::nullopt;
    const StretchDibits f = StretchDibits::read(record);
    if (!placementSound(f, record.size()))
        return std::nullopt;
    const emf::ByteView bmi = record.sub(f.offBmi, f.cbBmi);
    const int32_t bmWidth = bmi.i32(BMI_WIDTH);
    const int32_t bmHeight = bmi.i32(BMI_HEIGHT);
    if (!passesReductionTest(f, bmWidth, bmHeight))
        return std::nullopt;
    const std::optional<ScaledDib> scaled =
        scaleDib(bmi, record.sub(f.offBits, f.cbBits), SourceRect{f.xSrc, f.ySrc, f.cxSrc, f.cySrc}, f.cxDest, f.cyDest);
    // The new bits must be strictly smaller, which also guarantees that they fit where the old
    // ones were.
    if (!scaled || scaled->bits.size() >= f.cbBits)
        return std::nullopt;

    const auto newSize = static_cast<uint32_t>(scaled->bits.size());
    ReducedRecord out;
    out.oldBits = f.cbBits;
    out.record.assign(reinterpret_cast<const char*>(record.data()), record.size());
    std::string& r = out.record;
    const uint32_t oldBitCount = bmi.u16(BMI_BIT_COUNT);
    patch32(r, f.offBmi + BMI_SIZE_IMAGE, newSize);
    patch32(r, f.offBmi + BMI_WIDTH, static_cast<uint32_t>(f.cxDest));
    // Positive, as scaleDib returns bottom-up rows even when the source was top-down.
    patch32(r, f.offBmi + BMI_HEIGHT, static_cast<uint32_t>(f.cyDest));
    // scaleDib turns 32 bits into 24, for which colour masks have no meaning; 16-bit bitmaps keep
    // their compression and masks. bmi still views the input record, so the old compression can be
    // read after the copy is patched.
    if (oldBitCount == 32) {
        patch16(r, f.offBmi + BMI_BIT_COUNT, 24);
        if (bmi.u32(BMI_COMPRESSION) == BI_BITFIELDS)  // the three masks were counted as colours
            patch32(r, f.offBmi + BMI_CLR_USED, 0);
        patch32(r, f.offBmi + BMI_COMPRESSION, BI_RGB);
    }
    // scaleDib has already cut out the source rectangle, so the new source is the whole reduced
    // bitmap.
    patch32(r, X_SRC, 0);
    patch32(r, Y_SRC, 0);
    patch32(r, CX_SRC, static_cast<uint32_t>(f.cxDest));
    patch32(r, CY_SRC, static_cast<uint32_t>(f.cyDest));
    patch32(r, CB_BITS, newSize);
    std::memcpy(r.data() + f.offBits, scaled->bits.data(), newSize);
    // Either part may come last. With 40 bytes of info at 80 and bits at 120 cut from 4000 to
    // 1000, this is 1120, and everything from there on is zeroed. The record keeps its length, so
    // its size field stays right.
    const size_t used = std::max<size_t>(size_t{f.offBits} + newSize, size_t{f.offBmi} + f.cbBmi);
    std::fill(r.begin() + static_cast<std::ptrdiff_t>(used), r.end(), '\0');

    out.image.payload = r.substr(FIXED_SIZE, used - FIXED_SIZE);
    out.image.offBmi = f.offBmi;
    out.image.cbBmi = f.cbBmi;
    out.image.offBits = f.offBits;
    // The old length, to be matched against later records; the new one goes to reducedBits.
    out.image.cbBits = f.cbBits;
    out.image.width = f.cxDest;
    out.image.height = f.cyDest;
    out.image.reducedBits = newSize;
    printerTrace(u"EmfCompressDC::reduceImageDataSize with:%u oldSize:%u, newSize:%u new(cx:%d,cy:%d), "
                 u"old(x:%d,y:%d,cx:%d,cy:%d)\n",
                 f.cbBits - newSize, f.cbBits, newSize, f.cxDest, f.cyDest, f.xSrc, f.ySrc, f.cxSrc, f.cySrc);
    return out;
}

std::optional<std::string> reducedReferencePrefix(emf::ByteView record, const CacheEntry& entry)
{
    if (!entry.reduced || record.size() < FIXED_SIZE)
        return std::nullopt;
    const ReducedImage& reduced = *entry.reduced;
    const StretchDibits f = StretchDibits::read(record);
    if (f.offBmi != reduced.offBmi || f.cbBmi != reduced.cbBmi || f.offBits != reduced.offBits ||
        f.cbBits != reduced.cbBits)
        return std::nullopt;
    const emf::ByteView payload(reinterpret_cast<const uint8_t*>(entry.payload.data()), entry.payload.size());
    // The payload starts after the fixed part, hence the shift. The 12 bytes reach just past the
    // height field.
    const emf::ByteView bmi = payload.sub(f.offBmi - FIXED_SIZE, 12);
    // Tested again with this record's own drawn size: the same bitmap may be drawn larger here,
    // where the reduced one would be too coarse.
    if (!passesReductionTest(f, bmi.i32(BMI_WIDTH), bmi.i32(BMI_HEIGHT)))
        return std::nullopt;
    std::string prefix(reinterpret_cast<const char*>(record.data()), FIXED_SIZE);
    patch32(prefix, X_SRC, 0);
    patch32(prefix, Y_SRC, 0);
    // The size comes from the first occurrence's reduction; this record's own destination size
    // stays untouched.
    patch32(prefix, CX_SRC, static_cast<uint32_t>(reduced.width));
    patch32(prefix, CY_SRC, static_cast<uint32_t>(reduced.height));
    patch32(prefix, CB_BITS, reduced.reducedBits);
    return prefix;
}

} // namespace vlprn
