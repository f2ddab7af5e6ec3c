/*
 * Edits, counts and copies a section's page list, treating page 0 apart when firstPageExtra is
 * set.
 */
#include "outside/libVLMeta/model/CVLSection.h"

#include "outside/libVLMeta/model/CVLDocument.h"

void CVLSection::addPage(std::shared_ptr<CVLPage> page, bool colour)
{
    // The room check runs before any change, so a throw leaves both page and list untouched. A
    // section without an owner is not checked.
    if (owner_)
        owner_->checkRoomFor(1);
    page->colour = colour;
    pages.push_back(std::move(page));
}

void CVLSection::removePage(std::size_t index)
{
    if (index < pages.size())
        pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(index));
}

std::uint64_t CVLSection::GetPageCount(bool sheets, bool withExtra) const
{
    std::uint64_t count = pages.size();
    // Testing count keeps an empty section from wrapping below zero. Four pages with an extra one
    // count as 3, or (3 + 1) / 2 = 2 sheets.
    if (firstPageExtra && !withExtra && count > 0)
        --count;
    return sheets ? (count + 1) / 2 : count;
}

void CVLSection::setAllPagesColour(bool colour, bool isLetterSection)
{
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (isLetterSection && letterPage(i) < 0)
            continue;
        pages[i]->colour = colour;
    }
}

std::unique_ptr<CVLSection> CVLSection::clone() const
{
    auto copy = std::make_unique<CVLSection>();
    copy->firstPageExtra = firstPageExtra;
    copy->pages.reserve(pages.size());
    for (const auto& page : pages)
        copy->pages.push_back(page->clone());
    return copy;
}
