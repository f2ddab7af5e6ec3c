// The scan of the extraction editors over any UTF-16 text: it must never read outside
// the text, and every rewrite must shorten the text by the length of a plain form.
#include "preview/wizard/zones/ExpressionScan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    const std::size_t before = text.size();
    const ExpressionScan scan = scanExpensiveGroups(std::move(text));
    std::size_t replaced = 0;
    for (ExpressionScan::Finding finding : scan.findings)
        replaced += finding == ExpressionScan::Finding::Replaced;
    // Each rewrite turns seven code units (the group and its quantifier) into two.
    if (scan.text.size() + replaced * 5 != before)
        std::abort();
    return 0;
}
