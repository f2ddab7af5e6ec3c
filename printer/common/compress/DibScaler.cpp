/*
 * Shrinks a rectangle of an uncompressed bitmap by averaging the block of source pixels behind
 * each target pixel. formatOf accepts or refuses the pixel layout, scaleDib checks the geometry
 * against the data, and boxes divides the columns and rows among the target pixels. Colours are
 * summed per target row and written bottom-up, with 16 bits per pixel for a 16-bit source and 24
 * for the others. Formats or sizes that do not fit give no result.
 */
#include "printer/common/compress/DibScaler.h"

#include <array>
#include <bit>
#include <climits>

namespace vlprn {
namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// One colour channel of a packed pixel: where it sits and how wide it is.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // mask >> shift

    explicit Channel(uint32_t m = 0) : mask(m)
    {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = m >> shift;
        }
    }
    // Scales a channel to 0..255. In a 5-bit channel, 16 becomes 16 * 255 / 31 = 131. A zero mask
    // has max 0 and gives 0 instead of a division by zero.
    uint32_t to8(uint32_t pixel) const { return max == 0 ? 0 : ((pixel & mask) >> shift) * 255 / max; }
    // Adding 127 rounds to the nearest step, so 131 goes back to (131 * 31 + 127) / 255 = 16. The
    // shift binds tighter than the &, so the mask applies to the shifted value.
    uint32_t from8(uint32_t value) const { return max == 0 ? 0 : ((value * max + 127) / 255) << shift & mask; }
};

struct Format {
    uint16_t bitCount = 0;
    // Filled in just for packed formats; the others are read as whole bytes in the order blue,
    // green, red.
    std::array<Channel, 3> channels;  // red, green, blue
    bool packed = false;              // 16 bits, or 32 bits with masks
};

std::optional<Format> formatOf(emf::ByteView bmi)
{
    if (!bmi.holds(0, 40) || bmi.u32(0) < 40)
        return std::nullopt;
    Format f;
    f.bitCount = bmi.u16(14);
    const uint32_t compression = bmi.u32(16);
    if (compression == BI_RGB) {
        if (f.bitCount == 16) {
            // 16-bit pixels without masks of their own hold five bits per colour.
            f.channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
            f.packed = true;
        } else if (f.bitCount != 24 && f.bitCount != 32) {
            return std::nullopt;
        }
        return f;
    }
    // The three masks follow the 40-byte header, so the data must reach 52 bytes.
    if (compression == BI_BITFIELDS && (f.bitCount == 16 || f.bitCount == 32) && bmi.holds(40, 12)) {
        f.channels = {Channel(bmi.u32(40)), Channel(bmi.u32(44)), Channel(bmi.u32(48))};
        f.packed = true;
        return f;
    }
    return std::nullopt;
}

// Boundaries of the source columns or rows that make each target pixel: target i takes
// [bounds[i], bounds[i + 1]); every target takes at least one source pixel.
std::vector<int64_t> boxes(int64_t start, int64_t sourceLength, int64_t targetLength)
{
    // Ten source pixels for four targets give the bounds 0, 2, 5, 7, 10, so the boxes are 2, 3, 2
    // and 3 wide.
    std::vector<int64_t> b(static_cast<size_t>(targetLength) + 1);
    for (int64_t i = 0; i <= targetLength; ++i)
        b[static_cast<size_t>(i)] = start + i * sourceLength / targetLength;
    // Forces each box to hold a pixel. Two pixels for four targets give 0, 0, 1, 1, 2, which
    // becomes 0, 1, 2, 3, 4; the end then lies past the source, and scaleDib refuses that.
    for (size_t i = 1; i < b.size(); ++i)
        if (b[i] <= b[i - 1])
            b[i] = b[i - 1] + 1;
    return b;
}

} // namespace

uint64_t dibStride(int64_t width, uint32_t bitCount)
{
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which take 4 units
    // or 16 bytes.
    return (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
}

std::optional<ScaledDib> scaleDib(emf::ByteView bmi, emf::ByteView bits, SourceRect src, int32_t width,
                                  int32_t height)
{
    const std::optional<Format> format = formatOf(bmi);
    if (!format || width <= 0 || height <= 0)
        return std::nullopt;
    const int32_t bmWidth = bmi.i32(4);
    const int32_t rawHeight = bmi.i32(8);
    if (bmWidth <= 0 || rawHeight == 0 || rawHeight == INT_MIN)
        return std::nullopt;
    // A negative height marks a top-down bitmap. It is negated in 64 bits to get the row count.
    const bool bottomUp = rawHeight > 0;
    const int64_t bmHeight = bottomUp ? rawHeight : -static_cast<int64_t>(rawHeight);
    // Summed in 64 bits, since x + cx could overflow 32. Together with the size check below, this
    // keeps the row reads inside the data.
    if (src.x < 0 || src.y < 0 || src.cx <= 0 || src.cy <= 0 || int64_t{src.x} + src.cx > bmWidth ||
        int64_t{src.y} + src.cy > bmHeight)
        return std::nullopt;
    const uint64_t stride = dibStride(bmWidth, format->bitCount);
    if (stride * static_cast<uint64_t>(bmHeight) > bits.size())
        return std::nullopt;
    // Target side past the source's would only repeat pixels; the caller never asks.
    const uint16_t outBits = format->bitCount == 16 ? 16 : 24;
    const uint64_t outStride = dibStride(width, outBits);
    const uint64_t outBytes = outStride * static_cast<uint64_t>(height);
    // A result larger than the source bits is refused, which also bounds the allocation below.
    if (outBytes > bits.size())
        return std::nullopt;

    const std::vector<int64_t> cols = boxes(src.x, src.cx, width);
    if (cols.back() > int64_t{src.x} + src.cx)
        return std::nullopt;
    // The target column of each source column of the rectangle.
    std::vector<uint32_t> columnOf(static_cast<size_t>(cols.back() - src.x));
    // Worked out once, so the inner loops find the target column by lookup. With the bounds 0, 2,
    // 5, source columns 0 and 1 map to target 0, and 2 to 4 map to target 1.
    for (int32_t i = 0; i < width; ++i)
        for (int64_t c = cols[static_cast<size_t>(i)]; c < cols[static_cast<size_t>(i) + 1]; ++c)
            columnOf[static_cast<size_t>(c - src.x)] = static_cast<uint32_t>(i);

    // Target rows are stored bottom-up. The source rectangle counts in stored rows; in a
    // top-down source the first stored row is the top one, so target row j (from the
    // bottom) takes the source rows of visual row height - 1 - j.
    const std::vector<int64_t> rows = boxes(0, src.cy, height);
    if (rows.back() > src.cy)
        return std::nullopt;

    ScaledDib out;
    out.bitCount = outBits;
    out.bits.assign(static_cast<size_t>(outBytes), 0);
    // Three totals per target column in the order blue, green, red, reset for each target row.
    std::vector<uint64_t> sums(static_cast<size_t>(width) * 3);
    const uint8_t* data = bits.data();
    const size_t sourceColumns = columnOf.size();
    const int pixelBytes = format->bitCount / 8;

    for (int32_t j = 0; j < height; ++j) {
        // With a height of 3 and a top-down source, target row 0 takes box 2, the last stored
        // rows, which are the bottom of the picture.
        const size_t box = static_cast<size_t>(bottomUp ? j : height - 1 - j);
        const int64_t firstRow = rows[box];
        const int64_t lastRow = rows[box + 1];
        std::fill(sums.begin(), sums.end(), 0);
        for (int64_t r = firstRow; r < lastRow; ++r) {
            const int64_t stored = src.y + r;
            const uint8_t* line = data + static_cast<uint64_t>(stored) * stride +
                                  static_cast<uint64_t>(src.x) * static_cast<uint64_t>(pixelBytes);
            // For 32 bits without masks the fourth byte is stepped over and not summed.
            if (!format->packed) {
                for (size_t c = 0; c < sourceColumns; ++c) {
                    uint64_t* s = &sums[columnOf[c] * 3];
                    const uint8_t* p = line + c * static_cast<size_t>(pixelBytes);
                    s[0] += p[0];  // blue
                    s[1] += p[1];
                    s[2] += p[2];
                }
            } else {
                for (size_t c = 0; c < sourceColumns; ++c) {
                    uint64_t* s = &sums[columnOf[c] * 3];
                    const uint8_t* p = line + c * static_cast<size_t>(pixelBytes);
                    const uint32_t v = pixelBytes == 2
                                           ? static_cast<uint32_t>(p[0] | p[1] << 8)
                                           : static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
                    // The channels are listed red first but the totals start with blue, so the
                    // indexes run the opposite way.
                    s[0] += format->channels[2].to8(v);
                    s[1] += format->channels[1].to8(v);
                    s[2] += format->channels[0].to8(v);
                }
            }
        }
        uint8_t* target = out.bits.data() + static_cast<uint64_t>(j) * outStride;
        const uint64_t rowCount = static_cast<uint64_t>(lastRow - firstRow);
        for (int32_t i = 0; i < width; ++i) {
            // At least 1, because boxes gives each target a column and a row, so the divisions
            // below are defined. Adding half the area rounds to nearest: a sum of 10 over 4 pixels
            // gives (10 + 2) / 4 = 3.
            const uint64_t area = rowCount * static_cast<uint64_t>(cols[static_cast<size_t>(i) + 1] - cols[static_cast<size_t>(i)]);
            const uint64_t* s = &sums[static_cast<size_t>(i) * 3];
            const uint32_t b = static_cast<uint32_t>((s[0] + area / 2) / area);
            const uint32_t g = static_cast<uint32_t>((s[1] + area / 2) / area);
            const uint32_t r = static_cast<uint32_t>((s[2] + area / 2) / area);
            if (outBits == 24) {
                target[i * 3] = static_cast<uint8_t>(b);
                target[i * 3 + 1] = static_cast<uint8_t>(g);
                target[i * 3 + 2] = static_cast<uint8_t>(r);
            } else {
                // Reached just for 16-bit sources, for which formatOf has set the channels, so the
                // pixel goes back into the masks it came from.
                const uint32_t v =
                    format->channels[0].from8(r) | format->channels[1].from8(g) | format->channels[2].from8(b);
                // Low byte first, matching how the 16-bit source pixels are read above.
                target[i * 2] = static_cast<uint8_t>(v);
                target[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    return out;
}

} // namespace vlprn
