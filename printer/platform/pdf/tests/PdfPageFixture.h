#pragma once
// PDF pages drawn through the interpreter, the engine objects and the render driver, then read
// back from the job's spool data.

#include "printer/platform/pdf/PdfJob.h"

#include "printer/rnddll/tests/DriverHarness.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pdftest {

// One device pixel at 600 dpi in page units (0.01 mm).
constexpr double kDeviceUnit = 2540.0 / 600;
// Points to page units.
constexpr double pageUnits(double points) { return points * 2540.0 / 72; }
// Points to device pixels.
constexpr double devicePixels(double points) { return points * 600.0 / 72; }

inline std::uint32_t u32(const emf::ByteView& bytes, std::size_t at)
{
    if (at + 4 > bytes.size())
        throw std::out_of_range("record too short");
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | bytes.data()[at + i];
    return v;
}

inline std::int32_t i32(const emf::ByteView& bytes, std::size_t at) { return static_cast<std::int32_t>(u32(bytes, at)); }

// The colour (0xRRGGBB) of pixel (x, y), counted from the top-left, of a 24-bit or 1-bit
// (colour table) bitmap record (STRETCHDIBITS).
inline std::uint32_t blitPixel(const emf::ByteView& record, std::size_t x, std::size_t y)
{
    const std::size_t info = u32(record, 48), bits = u32(record, 56);
    const unsigned bitCount = record.data()[info + 14];
    if (bitCount != 24 && bitCount != 1)
        throw std::runtime_error("neither a 24-bit nor a 1-bit bitmap");
    const std::size_t width = u32(record, info + 4);
    const std::int32_t height = i32(record, info + 8);
    const std::size_t stride = (width * bitCount + 31) / 32 * 4;
    const std::size_t row = height > 0 ? static_cast<std::size_t>(height) - 1 - y : y;  // bottom row first
    if (bitCount == 1) {
        const std::size_t index = (record.data()[bits + row * stride + x / 8] >> (7 - x % 8)) & 1;
        return u32(record, info + 40 + 4 * index) & 0xFFFFFF;
    }
    const std::uint8_t* pixel = record.data() + bits + row * stride + 3 * x;
    return static_cast<std::uint32_t>(pixel[2]) << 16 | pixel[1] << 8 | pixel[0];
}

class PdfPage : public rndtest::DriverHarness {
protected:
    void SetUp() override
    {
        installPrinter();
        openDevice();
    }

    // The PDF's pages drawn as one document; the pages the driver wrote.
    std::vector<std::string> print(const std::filesystem::path& file)
    {
        pdf::PdfJob job(file);
        EXPECT_TRUE(startDoc());
        for (int page = 1; page <= job.pageCount(); ++page)
            job.renderPage(page, driver(), device(), 600);
        EXPECT_TRUE(endDoc());
        return pages();
    }
};

} // namespace pdftest
