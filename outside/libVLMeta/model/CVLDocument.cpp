#include "outside/libVLMeta/model/CVLDocument.h"

#include "outside/libVLMeta/model/CVLJob.h"

#include <algorithm>

CVLDocument::CVLDocument(std::string docTitle) : title(std::move(docTitle)) {}

std::shared_ptr<CVLDocument> CVLDocument::clone() const
{
    auto copy = std::make_shared<CVLDocument>(title);
    copy->id = id;
    copy->time = time;
    copy->kind = kind;
    copy->position = position;
    copy->additional = additional.deepCopy();
    for (const auto& section : sections_)
        copy->appendSection(section->clone());
    copy->shared_ = shared_;
    return copy;
}

void CVLDocument::markAsAttachment(std::int32_t pos)
{
    kind = ATTACHMENT;
    position = pos;
}

void CVLDocument::Initialize(const Cfg::App&)
{
    for (const auto& section : sections_) {
        for (const auto& page : section->pages) {
            page->release();
            page->letterhead.reset();
        }
    }
    outOfSection_.clear();
}

CVLSection* CVLDocument::getSection(std::size_t index)
{
    while (sections_.size() <= index)
        appendSection(std::make_unique<CVLSection>());
    return sections_[index].get();
}

void CVLDocument::appendSection(std::unique_ptr<CVLSection> section)
{
    section->owner_ = this;
    sections_.push_back(std::move(section));
}

void CVLDocument::checkRoomFor(std::size_t more) const
{
    if (owner_)
        owner_->checkRoomFor(more);
}

CVLSection* CVLDocument::sect(std::size_t index)
{
    return index < sections_.size() ? sections_[index].get() : nullptr;
}

const CVLSection* CVLDocument::sect(std::size_t index) const
{
    return index < sections_.size() ? sections_[index].get() : nullptr;
}

void CVLDocument::eraseSection(std::size_t index)
{
    if (index < sections_.size())
        sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::uint64_t CVLDocument::GetTotalPageCount(bool sheets, bool withExtra) const
{
    std::uint64_t total = 0;
    for (const auto& section : sections_)
        total += section->GetPageCount(sheets, withExtra);
    return total;
}

bool CVLDocument::empty() const
{
    return std::all_of(sections_.begin(), sections_.end(), [](const auto& s) { return s->pages.empty(); });
}

std::shared_ptr<CVLPage> CVLDocument::pageByName(const std::string& name)
{
    for (const auto& section : sections_) {
        for (const auto& page : section->pages) {
            if (page->name() == name)
                return page;
        }
    }
    auto known = outOfSection_.find(name);
    if (known != outOfSection_.end())
        return known->second;
    if (std::find(shared_.begin(), shared_.end(), name) == shared_.end())
        return nullptr;
    return outOfSection_.emplace(name, CVLPage::create(name)).first->second;
}
