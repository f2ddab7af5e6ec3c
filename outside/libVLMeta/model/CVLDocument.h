#pragma once

#include "outside/libVLMeta/model/CVLSection.h"

#include "shared/foundation/Json.h"

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Cfg {
class App;
}
class CVLJob;

// A document of a mailing: the captured letters, an attachment added to every letter,
// or a letterhead laid over pages. Its id names its page data in the database, so it
// stays the same when the mailing is cloned, renamed or consolidated.
class CVLDocument {
public:
    enum Kind : int { LETTERS = 0, ATTACHMENT = 1, LETTERHEAD = 2 };
    static constexpr std::int32_t POS_NOT_SET = INT32_MIN;

    explicit CVLDocument(std::string title);
    CVLDocument(const CVLDocument&) = delete;
    CVLDocument& operator=(const CVLDocument&) = delete;

    // A deep copy (sections, pages, shared pages); the id stays.
    std::shared_ptr<CVLDocument> clone() const;

    std::string id, title;
    std::int64_t time = 0;
    Kind kind = LETTERS;
    // Preferred place among the mailing's documents (POS_NOT_SET: at the end).
    std::int32_t position = POS_NOT_SET;
    // The attachment's additional JSON (an object or empty).
    json::Value additional;

    bool isLetters() const noexcept { return kind == LETTERS; }

    void SetDocGUID(std::string docId) { id = std::move(docId); }
    void markAsAttachment(std::int32_t pos);
    void setAdditional(json::Value value) { additional = std::move(value); }
    // A document joining a mailing drops what it carried from elsewhere: loaded page
    // data and letterhead overlays.
    void Initialize(const Cfg::App& app);

    // The section at index, created (with every one before it) when missing.
    CVLSection* getSection(std::size_t index);
    // The section at index, or null.
    CVLSection* sect(std::size_t index);
    const CVLSection* sect(std::size_t index) const;
    std::size_t sectionCount() const noexcept { return sections_.size(); }
    void appendSection(std::unique_ptr<CVLSection> section);
    // Removes the section; later sections move down by one.
    void eraseSection(std::size_t index);

    std::uint64_t GetTotalPageCount(bool sheets, bool withExtra) const;
    // No page in any section.
    bool empty() const;

    // Pages no longer in a section whose data other pages still use.
    void SetSharedPages(std::vector<std::string> names) { shared_ = std::move(names); }
    const std::vector<std::string>& sharedPages() const noexcept { return shared_; }
    // The page of that name in a section or, for a shared page that is no longer in
    // one, a page object for it; null for a name the document never had.
    std::shared_ptr<CVLPage> pageByName(const std::string& name);

    // Throws vlmeta::MailingTooLarge when the mailing holding the document cannot take
    // `more` items; a document of no mailing takes anything.
    void checkRoomFor(std::size_t more) const;

private:
    friend class CVLJob;
    // The mailing holding the document (set by it).
    const CVLJob* owner_ = nullptr;

    std::vector<std::unique_ptr<CVLSection>> sections_;
    std::vector<std::string> shared_;
    std::map<std::string, std::shared_ptr<CVLPage>> outOfSection_;
};
