/*
 * Resolves a letter's index pairs into section records and derives its counts, colour changes and
 * deletions from them. sectionInfos walks the job's document order, putting the letter's own
 * sections where "*" stands and attachment sections at their entries. The other methods rebuild
 * that list on every call, so their results follow the current state of the job, and section
 * indexes passed in refer to positions in this list. Without a job the list is empty and the
 * counts are 0.
 */
#include "outside/libVLMeta/model/CVLLetter.h"

#include "outside/libVLMeta/model/CVLJob.h"

#include <algorithm>

namespace {

// A letter section's extra page is skipped, so it cannot turn an otherwise uniform section into a
// mixed one. One colour and one black and white page leave any true and all false, giving 2; a
// section with no pages to look at gives 0.
int colourState(const CVLSection& section, bool isLetterSection)
{
    bool any = false;
    bool all = true;
    for (std::size_t i = 0; i < section.pages.size(); ++i) {
        if (isLetterSection && section.letterPage(i) < 0)
            continue;
        any = any || section.pages[i]->colour;
        all = all && section.pages[i]->colour;
    }
    if (!any)
        return 0;
    return all ? 1 : 2;
}

} // namespace

std::string LetterSectionInf::GetTITLE() const { return doc ? doc->title : std::string(); }

std::int64_t LetterSectionInf::GetTIMERCVD() const { return doc ? doc->time : 0; }

std::vector<LetterSectionInf> CVLLetter::sectionInfos(const CVLJob& owner) const
{
    std::vector<LetterSectionInf> result;
    auto add = [&](const CVLDocument* d, std::size_t s) {
        // The const_cast yields a mutable section from a const document, which
        // applyColourToLetterSecs relies on to change page flags. The record only borrows both
        // pointers.
        CVLSection* section = const_cast<CVLDocument*>(d)->sect(s);
        if (!section)
            return;
        LetterSectionInf inf;
        inf.doc = d;
        inf.sect = section;
        inf.inLettersDoc = d->isLetters();
        inf.docId = d->id;
        inf.allPgsColour = colourState(*section, inf.inLettersDoc);
        result.push_back(std::move(inf));
    };
    for (const std::string& entry : owner.docOrder()) {
        if (entry == "*") {
            for (const auto& [d, s] : letterSections) {
                if (const CVLDocument* lettersDoc = owner.doc(d))
                    add(lettersDoc, s);
            }
            continue;
        }
        const CVLDocument* attachment = owner.getDocument(entry);
        // Letters documents named directly in the order are passed over; their sections enter
        // through "*" alone.
        if (!attachment || attachment->kind != CVLDocument::ATTACHMENT)
            continue;
        for (std::size_t s = 0; s < attachment->sectionCount(); ++s)
            add(attachment, s);
    }
    return result;
}

std::vector<LetterSectionInf> CVLLetter::infos() const
{
    return job ? sectionInfos(*job) : std::vector<LetterSectionInf>();
}

std::uint64_t CVLLetter::pageCount(bool sheets, bool withExtra) const
{
    std::uint64_t total = 0;
    // Sheets are rounded up per section before adding: two sections of three pages take 2 + 2 = 4
    // sheets, not 3.
    for (const auto& inf : infos())
        total += inf.sect->GetPageCount(sheets, withExtra);
    return total;
}

std::uint64_t CVLLetter::nonSharedImprCount(bool withExtra) const
{
    std::uint64_t total = 0;
    for (const auto& inf : infos()) {
        if (inf.inLettersDoc)
            total += inf.sect->GetPageCount(false, withExtra);
    }
    return total;
}

std::uint64_t CVLLetter::imprCountInSection(std::size_t i, bool withExtra) const
{
    const auto all = infos();
    return i < all.size() ? all[i].sect->GetPageCount(false, withExtra) : 0;
}

std::size_t CVLLetter::sectionCount() const { return infos().size(); }

std::size_t CVLLetter::sectionCountForType(bool letterSecs) const
{
    const auto all = infos();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const LetterSectionInf& inf) { return inf.inLettersDoc == letterSecs; }));
}

std::uint64_t CVLLetter::pageCountBiggestLetterSection() const
{
    std::uint64_t biggest = 0;
    for (const auto& inf : infos()) {
        if (inf.inLettersDoc)
            biggest = std::max(biggest, inf.sect->GetPageCount(false, false));
    }
    return biggest;
}

std::uint64_t CVLLetter::colorImpressionCount(int model) const
{
    if (model == Cfg::PACK_COLOR_BW)
        return 0;
    // Full colour counts pages whatever their flags say, attachments included but extra pages left
    // out.
    if (model == Cfg::PACK_COLOR_FULL)
        return pageCount(false, false);
    std::uint64_t total = 0;
    for (const auto& inf : infos()) {
        for (std::size_t i = 0; i < inf.sect->pages.size(); ++i) {
            if (inf.sect->letterPage(i) >= 0 && inf.sect->pages[i]->colour)
                ++total;
        }
    }
    return total;
}

void CVLLetter::applyColourToLetterSecs(bool colour)
{
    for (const auto& inf : infos()) {
        if (inf.inLettersDoc)
            inf.sect->setAllPagesColour(colour, true);
    }
}

bool CVLLetter::deleteSection(std::size_t i, CVLJob& owner)
{
    const auto all = sectionInfos(owner);
    if (i >= all.size() || !all[i].inLettersDoc || letterSections.size() < 2)
        return false;
    // Letter sections come first in the order of letterSections wherever "*" stands, so
    // the k-th letter-section entry among the infos is letterSections[k].
    std::size_t k = 0;
    // Attachments listed before the section must not count: with an attachment, then two letter
    // sections, i = 2 gives k = 1.
    for (std::size_t j = 0; j < i; ++j) {
        if (all[j].inLettersDoc)
            ++k;
    }
    if (k >= letterSections.size())
        return false;
    // The pair is copied out first, because the erase below removes the entry and the indexes are
    // still needed for the job.
    const auto [docIdx, sectIdx] = letterSections[k];
    letterSections.erase(letterSections.begin() + static_cast<std::ptrdiff_t>(k));
    owner.materializeLetters();
    owner.eraseLetterSection(docIdx, sectIdx);
    return true;
}
