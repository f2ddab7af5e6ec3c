#pragma once

#include "servicelib/cfg/CfgJsonForm.h"
#include "servicelib/cfg/DelayInfo.h"
#include "servicelib/cfg/LetterheadInf.h"
#include "shared/foundation/Json.h"

#include <climits>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// A mailing preset: the settings a captured mailing receives (title, colour, duplex,
// grouping, department, profile, delivery options, how it is processed after capture,
// the delayed-submission schedule), the attachments and letterheads added to every
// mailing, and free additional fields passed on to the mailing. Document presets name
// their mailing preset; the name is its identity.
namespace Cfg {

enum PackColorModel : std::int32_t {
    PACK_COLOR_BW = 0,
    PACK_COLOR_FULL = 1,
    PACK_COLOR_FIRST_PAGE = 2,
    PACK_COLOR_FIRST_PAGE_COLOR_ATTACHMENTS = 3,
    PACK_COLOR_BW_COLOR_ATTACHMENTS = 4,
    PACK_COLOR_FULL_BW_ATTACHMENTS = 5,
    PACK_COLOR_BW_FIRST_PAGE_ATTACHMENTS = 6,
    PACK_COLOR_FULL_FIRST_PAGE_ATTACHMENTS = 7,
    PACK_COLOR_FIRST_PAGE_FIRST_PAGE_ATTACHMENTS = 8,
};

enum PackForcedOrientation : std::int32_t {
    PACK_ORIENTATION_NONE = 0,
    PACK_ORIENTATION_PORTRAIT = 1,
    PACK_ORIENTATION_LANDSCAPE = 2,
};

// How the service processes a mailing: a bit set. The editor writes 3 (interactive
// submission) or 9 (submitted by the schedule).
using ProcessMode = std::uint32_t;
inline constexpr ProcessMode PROC_MODE_DELAY_SUBMIT = 0x08;
// How the capture side processes a mailing: a bit set of these.
using ProcessModeClient = std::uint32_t;
inline constexpr ProcessModeClient PROC_MODE_CLIENT_SILENT_EXTRACT = 0x01;
inline constexpr ProcessModeClient PROC_MODE_CLIENT_SILENT_SEND = 0x02;
inline constexpr ProcessModeClient PROC_MODE_CLIENT_NO_POPUP = 0x10;

class PackPreset {
public:
    static constexpr const char* NAME_FLD_NAME = "name";
    static constexpr const char* PROC_MODE_FLD_NAME = "process_mode";
    // The key of the name in the form written with serialize(true).
    static constexpr const char* PACK_PRESET_FLD_NAME = "pack_preset";

    // An attachment mailing added to every letter. JSON: the plain id when no
    // position and no additional member is set, else an object.
    class Attachment {
    public:
        static constexpr std::int32_t POS_NOT_SET = INT32_MIN;

        Attachment(std::string id, std::int32_t preferredPos, json::Value additional);
        // A string is the id alone. Otherwise an object with a string "id" and, when
        // present, an integer "preferred_pos" (json::Exc otherwise); "pdf_file_name",
        // "doc_name" and "is_letter" are dropped, other unknown keys kept.
        explicit Attachment(const json::Value& value);

        json::Value serialize() const;

        const std::string& id() const noexcept { return id_; }
        std::int32_t preferredPos() const noexcept { return preferredPos_; }
        bool preferredPosIsSet() const noexcept { return preferredPos_ != POS_NOT_SET; }
        // The attachment document's other fields: an object or an empty handle.
        const json::Value& additional() const noexcept { return additional_; }

        bool operator==(const Attachment& other) const;
        bool operator!=(const Attachment& other) const { return !(*this == other); }

    private:
        std::string id_;
        std::int32_t preferredPos_ = POS_NOT_SET;
        json::Value additional_;
    };

    using ExtraKeys = std::unordered_set<std::string>;

    PackPreset() = default;
    // With no extra keys the name is the member "name", else the member "pack_preset";
    // either must be a string. Members that are neither known keys nor extra keys
    // become the additional fields. Throws json::Exc for a member of the wrong type
    // and std::runtime_error "Invalid value for process_mode!" for a process mode or
    // client process mode the editor cannot have written.
    PackPreset(const json::Object& obj, const ExtraKeys& extraKeys);
    PackPreset(const PackPreset&) = default;
    PackPreset(PackPreset&&) noexcept = default;
    PackPreset& operator=(const PackPreset&) = default;
    PackPreset& operator=(PackPreset&&) noexcept = default;

    // Only members that differ from their defaults, then every additional field (which
    // replaces a member of the same key). packPresetForm: the name goes under
    // "pack_preset" and erase me is not written; otherwise under "name", and an
    // erase-me preset is written as its name and "erase_me" alone.
    json::Object serialize(bool packPresetForm) const;

    // Every setting except the name and last used.
    bool compareSettings(const PackPreset& other) const;
    bool operator==(const PackPreset& other) const { return name_ == other.name_ && compareSettings(other); }
    bool operator!=(const PackPreset& other) const { return !(*this == other); }

    // The service processes the mailing on its own: delayed submission or silent
    // extraction.
    bool autoProcess() const noexcept;
    // A key the preset reads or writes itself (its name in either form included), so an
    // additional field of that key would overwrite a setting.
    static bool isSettingKey(const std::string& key);

    const std::string& name() const noexcept { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& title() const noexcept { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    PackColorModel colorModel() const noexcept { return colorModel_; }
    void setColourMode(PackColorModel v) noexcept { colorModel_ = v; }
    bool duplex() const noexcept { return duplex_; }
    void setDuplex(bool v) noexcept { duplex_ = v; }
    PackForcedOrientation orientationForced() const noexcept { return orientation_; }
    void setOrientationForced(PackForcedOrientation v) noexcept { orientation_ = v; }
    const std::string& department() const noexcept { return department_; }
    void setDepartment(std::string department) { department_ = std::move(department); }
    bool noGroup() const noexcept { return noGroup_; }
    void setNoGroup(bool v) noexcept { noGroup_ = v; }
    ProcessMode processMode() const noexcept { return processMode_; }
    void setProcessMode(ProcessMode v) noexcept { processMode_ = v; }
    ProcessModeClient processModeClient() const noexcept { return processModeClient_; }
    void setProcessModeClient(ProcessModeClient v) noexcept { processModeClient_ = v; }
    const std::string& profile() const noexcept { return profile_; }
    void setProfile(std::string profile) { profile_ = std::move(profile); }
    bool priorityDelivery() const noexcept { return priorityDelivery_; }
    void setPriorityDelivery(bool v) noexcept { priorityDelivery_ = v; }
    bool confirmReceipt() const noexcept { return confirmReceipt_; }
    void setConfirmReceipt(bool v) noexcept { confirmReceipt_ = v; }
    const std::string& userEmailOverride() const noexcept { return userEmailOverride_; }
    void setUserEmailOverride(std::string email) { userEmailOverride_ = std::move(email); }
    bool lockPackUI() const noexcept { return lockPackUI_; }
    void setLockPackUI(bool v) noexcept { lockPackUI_ = v; }
    const DelayInfo& delayInfo() const noexcept { return delayInfo_; }
    void setDelayInfo(const DelayInfo& delayInfo) { delayInfo_ = delayInfo; }
    std::vector<Attachment>& attachments() noexcept { return attachments_; }
    const std::vector<Attachment>& attachments() const noexcept { return attachments_; }
    std::vector<LetterheadInf>& letterheads() noexcept { return letterheads_; }
    const std::vector<LetterheadInf>& letterheads() const noexcept { return letterheads_; }
    // The additional fields: an object or an empty handle.
    const json::Value& jAdditional() const noexcept { return additional_; }
    // The additional fields as a modifiable object (an empty handle becomes {} first).
    json::Object& jObjAdditional();
    void setAdditional(json::Value additional) { additional_ = std::move(additional); }
    std::int64_t lastUsedAt() const noexcept { return lastUsed_; }
    // Stamps the current time (seconds since 1970).
    void resetLastUsed();
    void deleteLastUsed() noexcept { lastUsed_ = 0; }
    bool eraseMe() const noexcept { return eraseMe_; }
    void setEraseMe(bool v) const noexcept { eraseMe_ = v; }

private:
    static std::vector<Attachment> j2Attachments(const json::Value& arr);
    static std::vector<LetterheadInf> j2ltrheads(const json::Value& arr);
    static DelayInfo j2delayInf(const json::Value& obj);
    static json::Value j2jAddFields(const json::Object& obj, const ExtraKeys& extraKeys);

    std::string name_;
    std::string title_;
    PackColorModel colorModel_ = PACK_COLOR_BW;
    bool duplex_ = false;
    PackForcedOrientation orientation_ = PACK_ORIENTATION_NONE;
    std::string department_;
    bool noGroup_ = false;
    ProcessMode processMode_ = 0;
    ProcessModeClient processModeClient_ = 0;
    std::string profile_;
    bool priorityDelivery_ = false;
    bool confirmReceipt_ = false;
    std::string userEmailOverride_;
    bool lockPackUI_ = false;
    DelayInfo delayInfo_;
    std::vector<Attachment> attachments_;
    std::vector<LetterheadInf> letterheads_;
    json::Value additional_;
    std::int64_t lastUsed_ = 0;
    mutable bool eraseMe_ = false;
};

// A list element of the presets part: an object, read with no extra keys and written
// in the "name" form.
template <>
struct JsonForm<PackPreset> {
    static json::Value write(const PackPreset& v) { return v.serialize(false); }
    static PackPreset read(const json::Value& j) { return PackPreset(j.asObject(), {}); }
};

} // namespace Cfg
