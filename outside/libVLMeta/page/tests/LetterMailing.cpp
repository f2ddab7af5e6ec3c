/*
 * Builds a mailing of letters in memory: compressed page data on one side, a job that lists those
 * pages by name on the other. letterPages collects each page's drawing items, has them turned into
 * stored bytes and compresses these; letterMailing takes only the names from that result and
 * attaches no data to the pages. The page name ties the two together, numbered from 1 across the
 * letters rather than within each.
 */
#include "outside/libVLMeta/page/tests/LetterMailing.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "outside/libVLMeta/page/tests/StoredPageBuilder.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"
#include "servicelib/container/PageSaverI.h"

namespace pagetest {
namespace {

// Device pixels of the fixture's header are 0.0847 mm.
constexpr int32_t ADDRESS_X = 531, ADDRESS_Y = 732;  // 45 mm, 62 mm
constexpr int32_t BODY_X = 295, BODY_Y = 1181;       // 25 mm, 100 mm
constexpr int32_t LINE_STEP = 50;

std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Printed text carries the advance of every character, as a proportional face sets it.
std::string printedText(int32_t x, int32_t y, const std::string& text)
{
    // One advance per character: 10 pixels for a space and thin characters, 26 for capitals, 20
    // for the rest, so "Person 1" is 26 + 5 * 20 + 10 + 20 = 156 pixels wide.
    std::vector<uint32_t> dx;
    for (char c : text)
        dx.push_back(c == ' ' || c == 'i' || c == 'l' || c == '.' || c == ',' ? 10 : (c >= 'A' && c <= 'Z') ? 26 : 20);
    return textOut(x, y, utf16(text), dx);
}

std::string bodyLine(std::size_t page, std::size_t line)
{
    return "Line " + std::to_string(line + 1) + " of page " + std::to_string(page + 1) +
           ": we write to let you know about the changes to your account this month.";
}

} // namespace

std::string recipientAddress(std::size_t letter)
{
    return "Person " + std::to_string(letter + 1) + "\n" + std::to_string(letter + 1) + " Main Street\nSpringfield " +
           std::to_string(1000 + letter);
}

std::vector<StoredPage> letterPages(std::size_t letters, std::size_t pagesPerLetter, std::size_t bodyLines)
{
    std::vector<StoredPage> pages;
    for (std::size_t l = 0; l < letters; ++l) {
        for (std::size_t p = 0; p < pagesPerLetter; ++p) {
            const std::size_t index = pages.size();
            std::vector<Item> items;
            // The logo has to stay the first item, because later pages refer to it as record 1 of
            // page 1. They keep only the first 80 bytes of their own copy.
            items.push_back(index == 0 ? plain(logo(100, 100)) : cached(logo(100, 100), 1, 1, 80));
            if (p == 0) {
                const std::string address = recipientAddress(l);
                int32_t y = ADDRESS_Y;
                // For the last line find returns npos, so end becomes size() and from = size() + 1
                // ends the loop. The three address lines land at y 732, 782 and 832.
                for (std::size_t from = 0; from <= address.size(); y += LINE_STEP) {
                    const std::size_t end = std::min(address.find('\n', from), address.size());
                    items.push_back(plain(printedText(ADDRESS_X, y, address.substr(from, end - from))));
                    from = end + 1;
                }
            }
            for (std::size_t line = 0; line < bodyLines; ++line)
                items.push_back(
                    plain(printedText(BODY_X, BODY_Y + static_cast<int32_t>(line) * LINE_STEP, bodyLine(index, line))));
            const Page page = makePage(items);
            pages.push_back({vlmeta::pageDataName(static_cast<uint32_t>(index + 1)),
                             PageSaverI::zipDbData(page.stored.data(), page.stored.size())});
        }
    }
    return pages;
}

std::shared_ptr<CVLJob> letterMailing(const std::vector<StoredPage>& pages)
{
    auto job = std::make_shared<CVLJob>("Letters");
    auto doc = std::make_shared<CVLDocument>("letters.pdf");
    for (const StoredPage& page : pages)
        doc->getSection(0)->addPage(CVLPage::create(page.name), false);
    job->addLettersDoc(doc);
    auto zones = std::make_shared<Cfg::ExtractZones>();
    zones->emplace_back("_Address", Cfg::ExtractZone::Fields{Cfg::ExtractField::DefPostal()});
    job->extractPreset() = Cfg::ExtractPreset(false, false, false, zones);
    return job;
}

} // namespace pagetest
