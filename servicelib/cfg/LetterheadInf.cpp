/*
 * Converts a letterhead between its members and two JSON shapes, a bare id string and an object.
 * The reading constructor sorts an object's keys into members, dropped keys and a leftover object,
 * and serialize() writes the leftovers back, so members this class does not interpret survive a
 * round trip. knownKeys() draws that line and has to be kept in step with the keys the constructor
 * reads.
 */
#include "servicelib/cfg/LetterheadInf.h"
#include "servicelib/cfg/NonDefaultWriter.h"

#include <unordered_set>

namespace Cfg {

namespace {

// Keys read into members or dropped on purpose; any other key is kept as additional.
const std::unordered_set<std::string>& knownKeys()
{
    static const std::unordered_set<std::string> keys{
        "id",           "file_name",   "pdf_file_name", "skip_letters", "skip_attachments", "which_attachments",
        "repeat_last_page", "apply_first_grouped_only", "on_top"};
    return keys;
}

} // namespace

LetterheadInf::LetterheadInf(std::string id, bool skipLetters, bool skipAttachments, bool repeatLastPage,
                             bool applyFirstGroupedOnly, bool onTop)
    : id_(std::move(id)),
      skipLetters_(skipLetters),
      skipAttachments_(skipAttachments),
      repeatLastPage_(repeatLastPage),
      applyFirstGroupedOnly_(applyFirstGroupedOnly),
      onTop_(onTop)
{
}

LetterheadInf::LetterheadInf(const json::Value& value)
{
    // The short form sets the id only; flags, list and additional members keep their defaults, so
    // serialize() gives the same string back.
    if (value.isString()) {
        id_ = value.asString();
        return;
    }
    const json::Object& obj = value.asObject();
    id_ = obj["id"].asString();
    skipLetters_ = obj["skip_letters"].asBoolSafe();
    skipAttachments_ = obj["skip_attachments"].asBoolSafe();
    repeatLastPage_ = obj["repeat_last_page"].asBoolSafe();
    applyFirstGroupedOnly_ = obj["apply_first_grouped_only"].asBoolSafe();
    onTop_ = obj["on_top"].asBoolSafe();
    const json::Value which = obj["which_attachments"];
    if (!which.isEmpty()) {
        for (const json::Value& attachmentId : which.asArray())
            whichAttachments_.push_back(attachmentId.asString());
    }
    // additional_ stays an empty handle when nothing is left over, which is the state serialize()
    // tests before it chooses the bare id.
    json::Object additional;
    for (const auto& [key, member] : obj) {
        if (!knownKeys().count(key))
            additional.setAt(key, member);
    }
    if (!additional.empty())
        additional_ = std::move(additional);
}

json::Value LetterheadInf::serialize() const
{
    // Any single setting forces the object form: id "A7" alone gives "A7", while "A7" with onTop_
    // gives {"id": "A7", "on_top": true}.
    const bool anyFlag = skipLetters_ || skipAttachments_ || repeatLastPage_ || applyFirstGroupedOnly_ || onTop_;
    if (!anyFlag && whichAttachments_.empty() && additional_.isEmpty())
        return json::Value(id_);
    json::Object obj{{"id", id_}};
    NonDefaultWriter put(obj);
    put.flag("skip_letters", skipLetters_);
    put.flag("skip_attachments", skipAttachments_);
    put.flag("repeat_last_page", repeatLastPage_);
    put.flag("apply_first_grouped_only", applyFirstGroupedOnly_);
    put.flag("on_top", onTop_);
    if (!whichAttachments_.empty()) {
        json::Array which;
        for (const std::string& attachmentId : whichAttachments_)
            which.push_back(attachmentId);
        obj["which_attachments"] = which;
    }
    // Only the reading constructor fills additional_, and it leaves out the known keys, so this
    // loop cannot replace a member written above.
    if (additional_.isObject()) {
        for (const auto& [key, member] : additional_.asObject())
            obj.setAt(key, member);
    }
    return obj;
}

// Attachment ids are compared in sequence, so the same ids in another order make two letterheads
// unequal.
bool LetterheadInf::operator==(const LetterheadInf& other) const
{
    return skipLetters_ == other.skipLetters_ && skipAttachments_ == other.skipAttachments_ &&
           whichAttachments_ == other.whichAttachments_ && repeatLastPage_ == other.repeatLastPage_ &&
           applyFirstGroupedOnly_ == other.applyFirstGroupedOnly_ && onTop_ == other.onTop_ && id_ == other.id_;
}

} // namespace Cfg
