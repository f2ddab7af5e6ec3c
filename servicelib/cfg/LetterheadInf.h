#pragma once

#include "shared/foundation/Json.h"

#include <string>
#include <vector>

// A letterhead mailing laid over the pages of a mailing. JSON: the plain id when no
// flag, attachment list or additional member is set, else an object.
namespace Cfg {

class LetterheadInf {
public:
    LetterheadInf() = default;
    LetterheadInf(std::string id, bool skipLetters, bool skipAttachments, bool repeatLastPage,
                  bool applyFirstGroupedOnly, bool onTop);
    // A string is the id alone. Otherwise an object with a string "id" and, when
    // present, "which_attachments" an array of strings (json::Exc otherwise);
    // "file_name" and "pdf_file_name" are dropped, other unknown keys kept.
    explicit LetterheadInf(const json::Value& value);

    json::Value serialize() const;

    bool empty() const noexcept { return id_.empty(); }
    const std::string& id() const noexcept { return id_; }
    void setId(std::string id) { id_ = std::move(id); }
    bool skipLetters() const noexcept { return skipLetters_; }
    void setSkipLetters(bool v) noexcept { skipLetters_ = v; }
    bool skipAttachments() const noexcept { return skipAttachments_; }
    void setSkipAttachments(bool v) noexcept { skipAttachments_ = v; }
    // Ids of the attachments the letterhead is laid over.
    const std::vector<std::string>& whichAttachments() const noexcept { return whichAttachments_; }
    std::vector<std::string>& whichAttachments() noexcept { return whichAttachments_; }
    bool repeatLastPage() const noexcept { return repeatLastPage_; }
    void setRepeatLastPage(bool v) noexcept { repeatLastPage_ = v; }
    bool applyFirstGroupedOnly() const noexcept { return applyFirstGroupedOnly_; }
    void setApplyFirstGroupedOnly(bool v) noexcept { applyFirstGroupedOnly_ = v; }
    bool onTop() const noexcept { return onTop_; }
    void setOnTop(bool v) noexcept { onTop_ = v; }
    // The letterhead's other JSON members: an object or an empty handle.
    const json::Value& additional() const noexcept { return additional_; }

    // Every member except the additional object.
    bool operator==(const LetterheadInf& other) const;
    bool operator!=(const LetterheadInf& other) const { return !(*this == other); }

private:
    std::string id_;
    bool skipLetters_ = false;
    bool skipAttachments_ = false;
    std::vector<std::string> whichAttachments_;
    bool repeatLastPage_ = false;
    bool applyFirstGroupedOnly_ = false;
    bool onTop_ = false;
    json::Value additional_;
};

} // namespace Cfg
