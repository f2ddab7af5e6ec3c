/*
 * Checks that a page's bounds are the size of its EMF header's frame moved to the origin, and that
 * bounds fails for a frame without area, a damaged header or a page given no data. Pages are built
 * in memory: the bytes are prepared first, then copied into a buffer for setData.
 */
#include <gtest/gtest.h>

#include "outside/libVLMeta/model/CVLPage.h"
#include "platform/emf/tests/RawPage.h"

namespace {

SharedMemBuffer bufferOf(const std::string& bytes)
{
    return SharedMemBuffer::copyOf(bytes.data(), bytes.size());
}

TEST(PageBounds, FrameOfTheHeaderInHundredthsOfAMillimetre)
{
    struct Case {
        const char* name;
        std::vector<int32_t> frame;  // empty: the page is not loaded
        bool expected;
        CVLPage::Rect bounds;
    };
    const Case cases[] = {
        {"A4", {0, 0, 21000, 29700}, true, {0, 0, 21000, 29700}},
        {"frame not at the origin", {100, 200, 21100, 29900}, true, {0, 0, 21000, 29700}},
        {"empty frame", {0, 0, 0, 0}, false, {}},
        {"inverted frame", {500, 500, 100, 100}, false, {}},
        {"not loaded", {}, false, {}},
    };
    for (const Case& c : cases) {
        const auto page = CVLPage::create("DDT320001.TDD");
        if (!c.frame.empty()) {
            emftest::RawPage raw;
            raw.eof();
            std::string& bytes = raw.data();
            // The frame follows the record's type, size and bounds (4 + 4 + 16 bytes),
            // little-endian: a right edge of 21000 (0x5208) puts 08 52 00 00 at offset 32.
            for (size_t i = 0; i < 4; ++i)
                for (int b = 0; b < 4; ++b)
                    bytes[24 + i * 4 + b] = static_cast<char>((static_cast<uint32_t>(c.frame[i]) >> (8 * b)) & 0xFF);
            page->setData(bufferOf(bytes));
        }
        CVLPage::Rect bounds;
        EXPECT_EQ(page->bounds(bounds), c.expected) << c.name;
        if (c.expected) {
            EXPECT_EQ(bounds, c.bounds) << c.name;
        }
    }
}

TEST(PageBounds, DamagedHeaderHasNoBounds)
{
    const auto page = CVLPage::create("DDT320001.TDD");
    // Every field reads 0x01010101, so the record type is not the header's 1.
    page->setData(bufferOf(std::string(40, '\x01')));
    CVLPage::Rect bounds;
    EXPECT_FALSE(page->bounds(bounds));
}

} // namespace
