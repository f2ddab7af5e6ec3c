#include "service/jobs/UploadBackoff.h"
#include "service/jobs/UploadPack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

// The temporary container is named after the mailing id: only [A-Za-z0-9._-] pass, no
// leading dot, at most 64 characters; the same name goes into the PUT and the
// confirmation.
TEST(UploadTempName, TheMailingIdIsMappedToASafeFileNamePrefix)
{
    struct Case {
        std::string id;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"0A1B2C3D4E5F6G7H8J9K", "0A1B2C3D4E5F6G7H8J9K"},
        {"a.b_c-d", "a.b_c-d"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {".hidden", "_hidden"},
        {"sp ace/sl\\ash:colon\n", "sp_ace_sl_ash_colon_"},
        {"\xc3\xa9t\xc3\xa9", "__t__"},
        {std::string(70, 'x'), std::string(64, 'x')},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadPack::tempFilePrefix(c.id), c.prefix) << c.id;
}

} // namespace
} // namespace VLSvc
