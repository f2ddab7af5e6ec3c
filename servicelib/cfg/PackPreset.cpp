/*
 * Reads a mailing preset from JSON, writes it back without its default values and compares
 * presets. The constructor reads everything in its initializer list, passing the process modes
 * through checks that throw and the nested values through the j2 helpers; serialize() mirrors it
 * and adds the leftover fields last. A key newly read by the constructor also belongs in
 * knownPresetKeys(), or it is kept a second time as an additional field and that copy overwrites
 * the member on writing.
 */
#include "servicelib/cfg/PackPreset.h"
#include "servicelib/cfg/NonDefaultWriter.h"

#include <ctime>
#include <stdexcept>

namespace Cfg {

namespace {

constexpr const char* INVALID_PROCESS_MODE = "Invalid value for process_mode!";

// The keys a mailing preset reads, or knows and drops; any other key is additional.
const std::unordered_set<std::string>& knownPresetKeys()
{
    // Some of these keys, such as "version", "draft" and "account", are not read by the
    // constructor; being listed here is what drops them. isSettingKey() answers true for them as
    // well.
    static const std::unordered_set<std::string> keys{
        "name",         "title",         "colour_model",       "department",     "duplex",
        "orientation",  "no_group",      "process_mode",       "process_mode_client",
        "profile",      "priority_delivery", "purchase_order", "confirmation_email",
        "customer_email", "lock_pack_ui", "attachments",       "add_docs",       "letterheads",
        "delay",        "account",       "user",               "_id",            "draft",
        "version",      "covert",        "erase_me",           "last_used"};
    return keys;
}

const std::unordered_set<std::string>& knownAttachmentKeys()
{
    static const std::unordered_set<std::string> keys{"id", "preferred_pos", "pdf_file_name", "doc_name",
                                                      "is_letter"};
    return keys;
}

// The modes the editors write; anything else is refused rather than guessed at.
ProcessMode checkedProcessMode(const json::Value& v)
{
    // A negative number turns into a large unsigned one and fails the 0xFF limit. Bits 0x02 and
    // 0x08 exclude each other, and a nonzero mode needs at least one bit of 0x8B. So 0, 3 and 9
    // pass, 10 fails for having both bits, and 4 fails because 4 & 0x8B is 0.
    const auto mode = static_cast<std::uint32_t>(v.asIntSafe());
    const bool bothSubmitKinds = (mode & 0x0A) == 0x0A;
    if (mode > 0xFF || bothSubmitKinds || (mode != 0 && (mode & 0x8B) == 0))
        throw std::runtime_error(INVALID_PROCESS_MODE);
    return mode;
}

ProcessModeClient checkedProcessModeClient(const json::Value& v)
{
    // 0x13 is the union of the three client flags 0x01, 0x02 and 0x10. A nonzero mode needs one of
    // them, but other bits up to 0xFF may accompany it: 5 passes, 4 does not.
    const auto mode = static_cast<std::uint32_t>(v.asIntSafe());
    if (mode > 0xFF || (mode != 0 && (mode & 0x13) == 0))
        throw std::runtime_error(INVALID_PROCESS_MODE);
    return mode;
}

} // namespace

PackPreset::Attachment::Attachment(std::string id, std::int32_t preferredPos, json::Value additional)
    : id_(std::move(id)), preferredPos_(preferredPos), additional_(std::move(additional))
{
}

PackPreset::Attachment::Attachment(const json::Value& value)
{
    if (value.isString()) {
        id_ = value.asString();
        return;
    }
    const json::Object& obj = value.asObject();
    id_ = obj["id"].asString();
    // An absent position leaves POS_NOT_SET, which keeps it distinct from an explicit 0.
    const json::Value pos = obj["preferred_pos"];
    if (!pos.isEmpty())
        preferredPos_ = JsonForm<int>::read(pos);
    json::Object additional;
    for (const auto& [key, member] : obj) {
        if (!knownAttachmentKeys().count(key))
            additional.setAt(key, member);
    }
    if (!additional.empty())
        additional_ = std::move(additional);
}

json::Value PackPreset::Attachment::serialize() const
{
    if (!preferredPosIsSet() && additional_.isEmpty())
        return json::Value(id_);
    json::Object obj{{"id", id_}};
    // NonDefaultWriter would leave out 0, but 0 is a real position here: id "D1" at position 0
    // gives {"id": "D1", "preferred_pos": 0}.
    if (preferredPosIsSet())
        obj["preferred_pos"] = preferredPos_;
    if (additional_.isObject()) {
        for (const auto& [key, member] : additional_.asObject())
            obj.setAt(key, member);
    }
    return obj;
}

// Additional fields count here, unlike in LetterheadInf's comparison.
bool PackPreset::Attachment::operator==(const Attachment& other) const
{
    return id_ == other.id_ && preferredPos_ == other.preferredPos_ && additional_ == other.additional_;
}

// Any non-empty extraKeys switches the name to "pack_preset", which knownPresetKeys() does not
// contain. The caller's set therefore has to include that key, or the name is also kept as an
// additional field. An exception from any initializer ends the construction, so a partly read
// preset never exists.
PackPreset::PackPreset(const json::Object& obj, const ExtraKeys& extraKeys)
    : name_(obj[extraKeys.empty() ? NAME_FLD_NAME : PACK_PRESET_FLD_NAME].asString()),
      title_(obj["title"].asStringSafe()),
      colorModel_(static_cast<PackColorModel>(obj["colour_model"].asIntSafe())),
      duplex_(obj["duplex"].asBoolSafe()),
      orientation_(static_cast<PackForcedOrientation>(obj["orientation"].asIntSafe())),
      department_(obj["department"].asStringSafe()),
      noGroup_(obj["no_group"].asBoolSafe()),
      processMode_(checkedProcessMode(obj[PROC_MODE_FLD_NAME])),
      processModeClient_(checkedProcessModeClient(obj["process_mode_client"])),
      profile_(obj["profile"].asStringSafe()),
      priorityDelivery_(obj["priority_delivery"].asBoolSafe()),
      confirmReceipt_(obj["confirmation_email"].asBoolSafe()),
      userEmailOverride_(obj["customer_email"].asStringSafe()),
      lockPackUI_(obj["lock_pack_ui"].asBoolSafe()),
      delayInfo_(j2delayInf(obj["delay"])),
      attachments_(j2Attachments(obj["attachments"])),
      letterheads_(j2ltrheads(obj["letterheads"])),
      additional_(j2jAddFields(obj, extraKeys)),
      lastUsed_(obj["last_used"].asIntSafe()),
      eraseMe_(obj["erase_me"].asBoolSafe())
{
}

// Elements keep their array order, which also matters when presets are compared. One element that
// cannot be read makes the whole preset fail.
std::vector<PackPreset::Attachment> PackPreset::j2Attachments(const json::Value& arr)
{
    std::vector<Attachment> list;
    if (arr.isEmpty())
        return list;
    for (const json::Value& item : arr.asArray())
        list.emplace_back(item);
    return list;
}

std::vector<LetterheadInf> PackPreset::j2ltrheads(const json::Value& arr)
{
    std::vector<LetterheadInf> list;
    if (arr.isEmpty())
        return list;
    for (const json::Value& item : arr.asArray())
        list.emplace_back(item);
    return list;
}

// An absent schedule becomes the default DelayInfo, the value serialize() compares with to leave
// "delay" out again.
DelayInfo PackPreset::j2delayInf(const json::Value& obj)
{
    if (obj.isEmpty())
        return DelayInfo();
    return DelayInfo(obj.asObject());
}

// With nothing left over the result is an empty handle rather than {}, the same state a
// default-constructed preset has.
json::Value PackPreset::j2jAddFields(const json::Object& obj, const ExtraKeys& extraKeys)
{
    json::Object additional;
    for (const auto& [key, member] : obj) {
        if (!knownPresetKeys().count(key) && !extraKeys.count(key))
            additional.setAt(key, member);
    }
    if (additional.empty())
        return json::Value();
    return additional;
}

json::Object PackPreset::serialize(bool packPresetForm) const
{
    json::Object obj;
    if (packPresetForm) {
        obj[PACK_PRESET_FLD_NAME] = name_;
    } else {
        obj[NAME_FLD_NAME] = name_;
        // Returning here drops every other setting and the additional fields, so reading the
        // result back yields only the name and the mark.
        if (eraseMe_) {
            obj["erase_me"] = true;
            return obj;
        }
    }
    NonDefaultWriter put(obj);
    put.text("title", title_);
    put.integer("colour_model", colorModel_);
    put.flag("duplex", duplex_);
    put.integer("orientation", orientation_);
    put.text("department", department_);
    put.flag("no_group", noGroup_);
    put.integer(PROC_MODE_FLD_NAME, processMode_);
    put.integer("process_mode_client", processModeClient_);
    put.text("profile", profile_);
    put.flag("priority_delivery", priorityDelivery_);
    put.flag("confirmation_email", confirmReceipt_);
    put.text("customer_email", userEmailOverride_);
    put.flag("lock_pack_ui", lockPackUI_);
    put.integer("last_used", lastUsed_);
    if (delayInfo_ != DelayInfo())
        obj["delay"] = delayInfo_.serialize();
    // Each element chooses its own short or object form, so one array may mix strings and objects.
    if (!attachments_.empty()) {
        json::Array list;
        for (const Attachment& a : attachments_)
            list.push_back(a.serialize());
        obj["attachments"] = list;
    }
    if (!letterheads_.empty()) {
        json::Array list;
        for (const LetterheadInf& l : letterheads_)
            list.push_back(l.serialize());
        obj["letterheads"] = list;
    }
    // The constructor keeps known keys out of additional_, but setAdditional() and
    // jObjAdditional() accept any key. Callers can use isSettingKey() to find out which ones would
    // replace a setting here.
    if (additional_.isObject()) {
        for (const auto& [key, member] : additional_.asObject())
            obj.setAt(key, member);
    }
    return obj;
}

// A new setting has to be added here too, or presets differing only in it compare equal. The erase
// mark counts, so setting it makes a preset differ from its unmarked copy.
bool PackPreset::compareSettings(const PackPreset& other) const
{
    return colorModel_ == other.colorModel_ && duplex_ == other.duplex_ && orientation_ == other.orientation_ &&
           noGroup_ == other.noGroup_ && processMode_ == other.processMode_ &&
           processModeClient_ == other.processModeClient_ && priorityDelivery_ == other.priorityDelivery_ &&
           confirmReceipt_ == other.confirmReceipt_ && lockPackUI_ == other.lockPackUI_ && title_ == other.title_ &&
           department_ == other.department_ && profile_ == other.profile_ &&
           userEmailOverride_ == other.userEmailOverride_ && attachments_ == other.attachments_ &&
           letterheads_ == other.letterheads_ && additional_ == other.additional_ &&
           delayInfo_ == other.delayInfo_ && eraseMe_ == other.eraseMe_;
}

bool PackPreset::isSettingKey(const std::string& key)
{
    return key == PACK_PRESET_FLD_NAME || knownPresetKeys().count(key) != 0;
}

// One bit from either set is enough: process mode 9 contains 0x08 and gives true, while mode 3
// with client mode 0x02 gives false.
bool PackPreset::autoProcess() const noexcept
{
    return (processMode_ & PROC_MODE_DELAY_SUBMIT) != 0 || (processModeClient_ & PROC_MODE_CLIENT_SILENT_EXTRACT) != 0;
}

// Calling this changes an empty handle even if the caller only looks; jAdditional() reads without
// that effect.
json::Object& PackPreset::jObjAdditional()
{
    if (additional_.isEmpty())
        additional_ = json::Object();
    return additional_.asObject();
}

// The stamp takes no part in comparisons, so two equal presets stay equal after one of them is
// used.
void PackPreset::resetLastUsed() { lastUsed_ = static_cast<std::int64_t>(std::time(nullptr)); }

} // namespace Cfg
