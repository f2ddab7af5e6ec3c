/*
 * Turns a device-independent bitmap inside a metafile record into an Image. The header is checked
 * first, then JPEG and PNG data is passed on still encoded, while uncompressed pixels are unpacked
 * to opaque 0xFFRRGGBB values with the top row first. Sizes and offsets come from the record, so
 * each is checked before memory is reserved or read by it. A bitmap that fails a check comes back
 * as a result with a refusal text, not as an exception.
 */
#include "outside/libVLMeta/page/Dib.h"

#include <cstdlib>

namespace vlmeta {

namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5;

DibResult refuse(std::string why)
{
    DibResult r;
    r.refusal = std::move(why);
    return r;
}

// Scales a masked field to 0..255.
uint8_t field(uint32_t value, uint32_t mask)
{
    // Without a set bit the loop below would never end properly.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const uint32_t max = mask >> shift;
    // Example: mask 0x7C00 gives shift 10 and max 31, so a field of 16 becomes 16 * 255 / 31 =
    // 131. The product is 64 bits wide because a wide mask would overflow 32.
    return static_cast<uint8_t>(uint64_t{(value & mask) >> shift} * 255 / max);
}

} // namespace

DibResult decodeDib(emf::ByteView record, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                    bool keepAlpha)
{
    // The fixed fields read below end at byte 36, so 40 bytes cover them all.
    if (!record.holds(offBmi, cbBmi) || cbBmi < 40)
        return refuse("bitmap header outside the record");
    if (!record.holds(offBits, cbBits))
        return refuse("bitmap bits outside the record");
    const emf::ByteView bmi = record.sub(offBmi, cbBmi);
    const uint32_t headerSize = bmi.u32(0);
    const int32_t width = bmi.i32(4), rawHeight = bmi.i32(8);
    const uint32_t bpp = bmi.u16(14), compression = bmi.u32(16), used = bmi.u32(32);
    // The colour table is read at headerSize, so that must lie within the bytes given.
    if (headerSize < 40 || headerSize > cbBmi)
        return refuse("bitmap header of " + std::to_string(headerSize) + " bytes");
    // Widened before the sign is dropped: the lowest int32_t has no positive counterpart in 32
    // bits.
    const int64_t height = std::llabs(static_cast<int64_t>(rawHeight));
    if (width <= 0 || height == 0 || width > MAX_DIB_SIDE || height > MAX_DIB_SIDE)
        return refuse("bitmap of " + std::to_string(width) + " x " + std::to_string(rawHeight) + " pixels");
    DibResult out;
    out.bottomUp = rawHeight > 0;
    const emf::ByteView bits = record.sub(offBits, cbBits);
    // Must come before the checks on bits per pixel and row size, which do not apply to encoded
    // data.
    if (compression == BI_JPEG || compression == BI_PNG) {
        Image image;
        image.kind = compression == BI_JPEG ? Image::Kind::Jpeg : Image::Kind::Png;
        image.width = width;
        image.height = static_cast<int>(height);
        image.encoded.assign(reinterpret_cast<const char*>(bits.data()), bits.size());
        out.image = std::move(image);
        return out;
    }
    if (compression == BI_RLE4 || compression == BI_RLE8)
        return refuse("run-length encoded bitmaps are not drawn");
    if (compression != BI_RGB && compression != BI_BITFIELDS)
        return refuse("bitmap compression " + std::to_string(compression));
    if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
        return refuse("bitmap of " + std::to_string(bpp) + " bits per pixel");
    if (compression == BI_BITFIELDS && bpp != 16 && bpp != 32)
        return refuse("bit-field bitmap of " + std::to_string(bpp) + " bits per pixel");

    // Colour table or masks follow the header.
    std::vector<uint32_t> palette;
    // Masks in the order red, green, blue: five bits each by default, eight each at 32 bits per
    // pixel.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bpp == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (compression == BI_BITFIELDS) {
        // After a 40-byte header, or as its own fields in the larger ones: at 40 either way.
        const size_t at = 40;
        if (!bmi.holds(at, 12))
            return refuse("bit masks outside the bitmap header");
        for (int i = 0; i < 3; ++i)
            masks[i] = bmi.u32(at + 4 * static_cast<size_t>(i));
    } else if (bpp <= 8) {
        // Zero stands for a full table, 16 entries at 4 bits per pixel. A shorter table is
        // allowed; the pixel loop handles indices beyond it.
        const uint64_t entries = used == 0 ? (uint64_t{1} << bpp) : used;
        if (entries > (uint64_t{1} << bpp))
            return refuse("colour table of " + std::to_string(entries) + " entries");
        if (!bmi.holds(headerSize, entries * 4))
            return refuse("colour table outside the record");
        palette.resize(static_cast<size_t>(entries));
        // The fourth byte of an entry is no alpha, so it is replaced by full opacity.
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = 0xFF000000 | (bmi.u32(headerSize + i * 4) & 0xFFFFFF);
    }
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which gives 16
    // bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
    // Keeps the row pointers below inside the data, and comes before the pixel buffer is
    // allocated.
    if (stride * static_cast<uint64_t>(height) > bits.size())
        return refuse("bitmap bits of " + std::to_string(stride * height) + " bytes in " +
                      std::to_string(bits.size()));

    Image image;
    image.width = width;
    image.height = static_cast<int>(height);
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    const bool alpha = keepAlpha && bpp == 32;
    if (alpha)
        image.alpha.resize(image.pixels.size());
    const uint8_t* data = bits.data();
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* line = data + static_cast<size_t>(row * static_cast<int64_t>(stride));
        // A positive height means the last row is stored first: of 3 rows, stored row 0 goes to
        // row 2.
        const int64_t target = out.bottomUp ? height - 1 - row : row;
        uint32_t* dst = image.pixels.data() + static_cast<size_t>(target) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            uint32_t p = 0xFF000000;
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                const size_t bit = static_cast<size_t>(x) * bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 0 shifts
                // by 4 and x = 1 by 0.
                const uint32_t index = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                p = index < palette.size() ? palette[index] : 0xFF000000;
                break;
            }
            case 16:
            case 32: {
                const uint32_t v = bpp == 16 ? static_cast<uint32_t>(line[x * 2] | line[x * 2 + 1] << 8)
                                             : static_cast<uint32_t>(line[x * 4]) | line[x * 4 + 1] << 8 |
                                                   line[x * 4 + 2] << 16 | static_cast<uint32_t>(line[x * 4 + 3]) << 24;
                p = 0xFF000000 | field(v, masks[0]) << 16 | field(v, masks[1]) << 8 | field(v, masks[2]);
                // Coverage goes into its own array; the pixel itself stays opaque.
                if (alpha)
                    image.alpha[static_cast<size_t>(dst - image.pixels.data()) + static_cast<size_t>(x)] =
                        line[x * 4 + 3];
                break;
            }
            case 24:
                // Stored as blue, green, red.
                p = 0xFF000000 | line[x * 3 + 2] << 16 | line[x * 3 + 1] << 8 | line[x * 3];
                break;
            }
            dst[x] = p;
        }
    }
    out.image = std::move(image);
    return out;
}

} // namespace vlmeta
