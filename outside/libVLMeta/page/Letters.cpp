/*
 * Turns the per-page field values of a job's letters documents into letters, each a run of
 * consecutive pages. splitLetters cuts one document's pages into ranges, letterFields picks one
 * value per field name for a range, and fieldsValidMark condenses those values into a single flag.
 * makeLetters drives them in two passes: the first collects pages and ranges for the letters
 * documents and throws on a mismatch, the second rebuilds sections and letters. Checks that can
 * refuse the input belong in the first pass, because the second erases the old sections.
 */
#include "outside/libVLMeta/page/Letters.h"

#include <memory>
#include <set>
#include <stdexcept>

#include "outside/libVLMeta/model/CVLJob.h"

namespace vlmeta {
namespace {

// Returns the entry whether or not it was found on the page, so callers that care must test that
// themselves. The pointer leads into `page` and lasts only as long as that vector is unchanged.
const PageFieldValue* firstWithMark(const std::vector<PageFieldValue>& page, Cfg::LetterSeparatorMark mark)
{
    for (const PageFieldValue& v : page)
        if (v.mark == mark)
            return &v;
    return nullptr;
}

// A page where a new variable-length letter starts.
bool startsLetter(const std::vector<PageFieldValue>& page, bool byStartMark)
{
    for (const PageFieldValue& v : page)
        if (v.found && (byStartMark ? v.mark == Cfg::LETTER_SEPARATOR_LETTER_START : v.recipientAddress))
            return true;
    return false;
}

// The length a letter-pages value asks for; negative: variable.
int64_t requestedLength(const std::vector<PageFieldValue>& page)
{
    // Only the first letter-pages entry counts: when it is invalid or not an integer, a valid one
    // later in the list is not tried.
    const PageFieldValue* v = firstWithMark(page, Cfg::LETTER_SEPARATOR_LETTER_PAGES);
    if (!v || !v->value || !v->value->isValid() || !v->value->rawValue().isInt())
        return -1;
    return v->value->intVal();
}

} // namespace

std::vector<LetterPages> splitLetters(const DocumentPageFields& pages)
{
    // An entry with the start mark counts here even when it was not found. Recipient addresses are
    // then ignored throughout the document, so without a found start mark a letter of variable
    // length runs to the last page.
    bool byStartMark = false;
    for (const auto& page : pages)
        if (firstWithMark(page, Cfg::LETTER_SEPARATOR_LETTER_START))
            byStartMark = true;

    std::vector<LetterPages> letters;
    size_t at = 0;
    while (at < pages.size()) {
        const size_t remaining = pages.size() - at;
        const int64_t length = requestedLength(pages[at]);
        // Stays as it is for a length of 0. Each branch yields at least 1, so the outer loop
        // always advances.
        size_t count = remaining;
        if (length > 0) {
            count = std::min(remaining, static_cast<size_t>(length));
        } else if (length < 0) {
            // The letter's own first page is not tested, so pages ahead of the first start still
            // form a letter: with starts on pages 2 and 4 of 5 (counted from 0) the ranges are
            // {0,2}, {2,2}, {4,1}. Length values on the pages passed over are not read.
            count = 1;
            while (at + count < pages.size() && !startsLetter(pages[at + count], byStartMark))
                ++count;
        }
        letters.push_back({at, count});
        at += count;
    }
    return letters;
}

Cfg::ExtractedFields letterFields(const DocumentPageFields& pages, const LetterPages& letter)
{
    Cfg::ExtractedFields fields;
    if (letter.count == 0)
        return fields;
    // The first page's list decides which fields the letter gets; a name that appears only on
    // later pages is left out.
    const std::vector<PageFieldValue>& first = pages[letter.first];
    std::set<std::string> taken;
    for (size_t i = 0; i < first.size(); ++i) {
        // Of several entries with one name, only the first is used.
        if (!taken.insert(first[i].name).second)
            continue;
        std::shared_ptr<Cfg::ExtractedField> value = first[i].value;
        for (size_t p = letter.first; p < letter.first + letter.count; ++p) {
            // Position and name must both agree, so a page whose list is ordered differently does
            // not contribute a value. The first match ends the search even if its value is null,
            // and the field is then dropped rather than given its default.
            if (i < pages[p].size() && pages[p][i].name == first[i].name && pages[p][i].found) {
                value = pages[p][i].value;
                break;
            }
        }
        if (value)
            fields.emplace(value->priority(), *value);
    }
    return fields;
}

bool fieldsValidMark(const Cfg::ExtractedFields& fields)
{
    // Stays false for an empty set or one holding nothing but deleted fields.
    bool any = false;
    for (const auto& [priority, f] : fields) {
        if (f.valueType() == Cfg::ExtractedField::DELETED)
            continue;
        if (!f.isValid())
            return false;
        any = true;
    }
    return any;
}

void makeLetters(CVLJob& job, const std::vector<DocumentPageFields>& fields)
{
    // Holds the pages by shared pointer so that they outlive the erasing of their sections.
    // `docIndex` counts all documents of the job, whereas a plan's own position counts letters
    // documents only: with letters documents 0 and 2, the second plan has docIndex 2 but reads
    // fields[1].
    struct Plan {
        CVLDocument* doc;
        size_t docIndex;
        std::vector<std::shared_ptr<CVLPage>> pages;
        std::vector<LetterPages> letters;
    };
    std::vector<Plan> plans;
    size_t letterCount = 0;
    size_t lettersDoc = 0;
    for (size_t d = 0; d < job.docCount(); ++d) {
        CVLDocument* doc = job.doc(d);
        if (!doc->isLetters())
            continue;
        Plan plan{doc, d, {}, {}};
        for (size_t s = 0; s < doc->sectionCount(); ++s)
            for (const auto& page : doc->sect(s)->pages)
                plan.pages.push_back(page);
        // Nothing is changed before every document is known to match what was read.
        if (lettersDoc >= fields.size() || fields[lettersDoc].size() != plan.pages.size())
            throw std::runtime_error("Document " + doc->id + " has " + std::to_string(plan.pages.size()) +
                                     " pages but " +
                                     std::to_string(lettersDoc < fields.size() ? fields[lettersDoc].size() : 0) +
                                     " were read");
        plan.letters = splitLetters(fields[lettersDoc]);
        ++lettersDoc;
        letterCount += plan.letters.size();
        plans.push_back(std::move(plan));
    }
    // The loop has already refused too few entries in `fields`; this refuses surplus ones.
    if (lettersDoc != fields.size())
        throw std::runtime_error("Pages were read for " + std::to_string(fields.size()) + " documents, the mailing has " +
                                 std::to_string(lettersDoc));
    if (letterCount == 0)
        throw std::runtime_error("No letters found");
    // Refused before anything changes, so that the mailing stays as it was and readable.
    job.checkRoomForLetters(letterCount);

    const bool skipFirst = job.extractPreset().skipFirstPage();
    std::vector<std::unique_ptr<CVLLetter>> letters;
    for (size_t k = 0; k < plans.size(); ++k) {
        Plan& plan = plans[k];
        // Erasing from the back keeps the remaining indices valid.
        for (size_t s = plan.doc->sectionCount(); s-- > 0;)
            plan.doc->eraseSection(s);
        for (size_t l = 0; l < plan.letters.size(); ++l) {
            const LetterPages& lp = plan.letters[l];
            // The old sections are gone, so letter l becomes section l, the number recorded in
            // letterSections below.
            CVLSection* section = plan.doc->getSection(l);
            section->firstPageExtra = skipFirst;
            // The same pages again: the mailing does not grow, so no room is checked.
            section->pages.insert(section->pages.end(), plan.pages.begin() + static_cast<std::ptrdiff_t>(lp.first),
                                  plan.pages.begin() + static_cast<std::ptrdiff_t>(lp.first + lp.count));
            auto letter = std::make_unique<CVLLetter>();
            letter->letterSections.emplace_back(plan.docIndex, l);
            // The same range indexes both plan.pages and fields[k], which works because their
            // sizes were compared in the first pass.
            letter->fields = letterFields(fields[k], lp);
            letter->fieldsValid = fieldsValidMark(letter->fields);
            letters.push_back(std::move(letter));
        }
    }
    // The job must own the new letters before grouping and letterheads are worked out on it.
    job.setLetters(std::move(letters));
    if (!job.opts.noGroup)
        job.groupLetters();
    job.applyLetterheads();
    job.SetColourMode(static_cast<int>(job.packPreset.colorModel()), true);
}

} // namespace vlmeta
