// The paper a PDF page is printed on: its own size, except that a page a fraction of a
// millimetre off A4 or Letter (a writer that rounds to whole points) gets the standard paper.

#include "printer/platform/pdf/PdfPrinting.h"

#include <gtest/gtest.h>

namespace {

// Width and length in tenths of a millimetre, as the device mode holds them.
std::pair<int, int> paperOf(const std::string& mode)
{
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned char>(mode[at]) | static_cast<unsigned char>(mode[at + 1]) << 8;
    };
    return {u16(82), u16(80)};
}

TEST(PdfPaper, APageNearAStandardPaperIsPrintedOnItAndAnyOtherOnItsOwnSize)
{
    const struct {
        double width, height;
        std::pair<int, int> paper;
    } cases[] = {
        {595.276, 841.89, {2100, 2970}},  // A4 exactly
        {595, 842, {2100, 2970}},         // A4 in whole points
        {842, 595, {2970, 2100}},         // the same, landscape
        {612, 792, {2159, 2794}},         // Letter
        {611, 793, {2159, 2794}},
        {420, 595, {1482, 2099}},         // A5 in whole points: not a paper of the queue
        {600, 842, {2117, 2970}},         // 1.8 mm wider than A4: its own size
    };
    for (const auto& c : cases)
        EXPECT_EQ(paperOf(pdf::paperDeviceMode(c.width, c.height)), c.paper) << c.width << " × " << c.height;
}

} // namespace
