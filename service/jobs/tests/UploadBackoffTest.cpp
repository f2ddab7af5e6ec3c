#include "service/jobs/UploadBackoff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace VLSvc {
namespace {

// The waits between listings of one database counted from a reset, then the growth by
// one second past the doubling and the wrap of the counter back to an immediate listing.
TEST(UploadBackoff, WaitsDoubleToTheCeilingThenGrowBySeconds)
{
    std::vector<std::uint32_t> waits;
    std::uint32_t delay = 0;
    for (int i = 0; i < 14; ++i) {
        const ListingBackoff next = nextListingBackoff(delay);
        waits.push_back(next.waitSecs);
        delay = next.delay;
    }
    EXPECT_EQ(waits, (std::vector<std::uint32_t>{0, 4, 10, 22, 46, 94, 190, 382, 766, 1534, 1800, 1801, 1802, 1803}));

    EXPECT_EQ(nextListingBackoff(UINT32_MAX).waitSecs, 0u) << "the wrapped counter lists at once";
    EXPECT_EQ(nextListingBackoff(UINT32_MAX).delay, 0u);
    EXPECT_EQ(nextListingBackoff(UINT32_MAX - 1).waitSecs, UINT32_MAX);
}

} // namespace
} // namespace VLSvc
