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
