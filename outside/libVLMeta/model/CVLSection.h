#pragma once

#include "outside/libVLMeta/model/CVLPage.h"

#include <cstdint>
#include <memory>
#include <vector>

// A run of pages of a document that is printed as a unit: a letter's part of the
// letters document, or an attachment. Each section starts on a new sheet.
class CVLDocument;

class CVLSection {
public:
    // Page 0 is an extra page that precedes the letter (shown, never printed or counted
    // as the letter's).
    bool firstPageExtra = false;
    std::vector<std::shared_ptr<CVLPage>> pages;

    // Throws vlmeta::MailingTooLarge, adding nothing, when the section's mailing is full.
    void addPage(std::shared_ptr<CVLPage> page, bool colour);
    // Out-of-range indexes are ignored.
    void removePage(std::size_t index);

    // Impressions (pages) or, with `sheets`, duplex sheets (two pages a sheet). The
    // extra page counts only `withExtra`.
    std::uint64_t GetPageCount(bool sheets, bool withExtra) const;
    // Every page's colour flag; the extra page of a letter section keeps its flag.
    void setAllPagesColour(bool colour, bool isLetterSection);
    // The letter page number of page `index` (-1 for the extra page).
    std::int64_t letterPage(std::size_t index) const
    {
        return static_cast<std::int64_t>(index) - (firstPageExtra ? 1 : 0);
    }

    // A copy that belongs to no document.
    std::unique_ptr<CVLSection> clone() const;

private:
    friend class CVLDocument;
    // The document holding the section (set by it), whose mailing counts the pages.
    const CVLDocument* owner_ = nullptr;
};
