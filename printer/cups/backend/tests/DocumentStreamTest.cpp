// The documents of a job as the filter chain writes them into the backend, one PDF after the
// other: each is cut out whole, and a PDF's own later sections stay with it.
#include "printer/cups/backend/DocumentStream.h"

#include <gtest/gtest.h>

namespace {

TEST(DocumentStream, EachPdfOfTheStreamIsOneDocument)
{
    const std::string a = "%PDF-1.4\nA\n%%EOF\n", b = "%PDF-1.7\r\nB\r\n%%EOF\r\n";
    // An incremental update: a second %%EOF with more of the same file after it.
    const std::string updated = "%PDF-1.5\nC\n%%EOF\nupdate\n%%EOF\n";
    const struct {
        const char* name;
        std::string stream;
        std::vector<std::string> documents;
    } cases[] = {
        {"one", a, {a}},
        {"two", a + b, {a, b}},
        {"three, the last without a line end", a + b + "%PDF-1.3\nD\n%%EOF", {a, b, "%PDF-1.3\nD\n%%EOF"}},
        {"an incremental update stays whole", updated + a, {updated, a}},
        {"a header inside a document does not cut it", "%PDF-1.4\n(%PDF-1.4)\n%%EOF", {"%PDF-1.4\n(%PDF-1.4)\n%%EOF"}},
        {"no PDF at all", "Dear Anna", {"Dear Anna"}},
        {"empty", "", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlcups::splitDocuments(c.stream), c.documents) << c.name;
}

} // namespace
