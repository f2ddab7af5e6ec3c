/*
 * Holds one extraction preset: reads it from JSON, writes it back, copies and compares it, and
 * tests mailing titles against its pattern. The title pattern is compiled on the first match and
 * kept until setRegex changes it. The zone list may be null, which stands for an empty list
 * throughout; it is created when zones() is first asked for, and copying a preset duplicates it.
 * Reading and writing mirror each other key by key, with defaults left out of the JSON.
 */
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/NonDefaultWriter.h"

#include "servicelib/cfg/UnicodeRegex.h"

#include <cstring>
#include <ctime>

namespace Cfg {

namespace {

// Makes a separate list, since a shared one would let an edit through zones() of one preset show
// up in its copy. An empty list comes back as null.
std::shared_ptr<ExtractZones> copyZones(const std::shared_ptr<ExtractZones>& zones)
{
    if (!zones || zones->empty())
        return nullptr;
    return std::make_shared<ExtractZones>(*zones);
}

bool sameZones(const std::shared_ptr<ExtractZones>& a, const std::shared_ptr<ExtractZones>& b)
{
    // Null and empty count as the same, so merely calling zones() on a preset does not make it
    // differ from its copy. The lists are dereferenced only when both hold zones.
    const bool aEmpty = !a || a->empty();
    const bool bEmpty = !b || b->empty();
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty;
    return *a == *b;
}

// A positive distance, else the default (a missing or non-numeric key included).
double readDistance(const json::Value& value, double def)
{
    const double d = value.asFloatSafe();
    return d > 0 ? d : def;
}

} // namespace

ExtractPreset::ExtractPreset() = default;

// The zone list is taken over as a shared pointer, not duplicated, so the caller and this preset
// see each other's changes to it.
ExtractPreset::ExtractPreset(std::string titlePattern, std::string packPresetName, std::shared_ptr<ExtractZones> zones)
    : regex_(std::move(titlePattern)), packPreset_(std::move(packPresetName)), zones_(std::move(zones))
{
}

ExtractPreset::ExtractPreset(bool useOnlyFields, bool skipImagesAndFontNames, bool skipFirstPage,
                             std::shared_ptr<ExtractZones> zones)
    : useOnlyFields_(useOnlyFields),
      skipImages_(skipImagesAndFontNames),
      skipFirstPage_(skipFirstPage),
      zones_(std::move(zones))
{
}

// A missing key must be tolerated here because serialize leaves out settings at their defaults.
// The key names have to agree with those in serialize; a mismatch would silently turn a stored
// setting into its default.
ExtractPreset::ExtractPreset(const json::Object& obj)
    : order_(static_cast<std::int32_t>(obj["order"].asIntSafe())),
      regex_(obj["match"].asStringSafe()),
      packPreset_(obj["pack_preset"].asStringSafe()),
      name_(obj["name"].asStringSafe()),
      description_(obj["description"].asStringSafe()),
      type_(static_cast<ExtractPresetType>(obj["type"].asIntSafe())),
      useOnlyFields_(obj["use_only_fields"].asBoolSafe()),
      ocrMode_(static_cast<OcrMode>(obj["ocr_mode"].asIntSafe())),
      ocrTestPages_(static_cast<std::uint32_t>(obj["ocr_test_pages"].asIntSafe())),
      tetPageOption_(static_cast<TETPageOption>(obj["tet_granularity"].asIntSafe())),
      spaceAdjustPerc_(static_cast<std::int32_t>(obj["space_adjust_perc"].asIntSafe())),
      noSpacesInFrags_(obj["no_spaces_in_frags"].asBoolSafe()),
      trimFrags_(obj["trim_frags"].asBoolSafe()),
      separateSegs_(obj["separate_frags"].asBoolSafe()),
      detectShadows_(obj["detect_shadows"].asBoolSafe()),
      skipImages_(obj["skip_images"].asBoolSafe()),
      sigAdjust_(static_cast<std::int32_t>(obj["signature_adjust"].asIntSafe())),
      retryOnRepeated_(static_cast<std::uint32_t>(obj["retry_on_repeated"].asIntSafe())),
      skipFirstPage_(obj["skip_first_page"].asBoolSafe()),
      maxSpacesBetweenFrags_(readDistance(obj["max_spaces_between_fragments"], MAX_SPACES_BETWEEN_FRAGS_DEFAULT)),
      maxLineDistance_(readDistance(obj["max_line_distance"], LINE_DISTANCE_MAX_DEFAULT)),
      lastUsed_(obj["last_used"].asIntSafe()),
      eraseMe_(obj["erase_me"].asBoolSafe())
{
    if (obj.hasField("zones")) {
        const json::Value zones = obj["zones"];
        auto list = std::make_shared<ExtractZones>();
        for (const json::Value& zone : zones.asArray())
            list->emplace_back(zone.asObject());
        zones_ = std::move(list);
    }
}

// Everything but the compiled pattern is copied; the new preset compiles its own on its first
// match.
ExtractPreset::ExtractPreset(const ExtractPreset& other)
    : order_(other.order_),
      regex_(other.regex_),
      packPreset_(other.packPreset_),
      name_(other.name_),
      description_(other.description_),
      type_(other.type_),
      useOnlyFields_(other.useOnlyFields_),
      ocrMode_(other.ocrMode_),
      ocrTestPages_(other.ocrTestPages_),
      tetPageOption_(other.tetPageOption_),
      spaceAdjustPerc_(other.spaceAdjustPerc_),
      noSpacesInFrags_(other.noSpacesInFrags_),
      trimFrags_(other.trimFrags_),
      separateSegs_(other.separateSegs_),
      detectShadows_(other.detectShadows_),
      skipImages_(other.skipImages_),
      sigAdjust_(other.sigAdjust_),
      retryOnRepeated_(other.retryOnRepeated_),
      skipFirstPage_(other.skipFirstPage_),
      maxSpacesBetweenFrags_(other.maxSpacesBetweenFrags_),
      maxLineDistance_(other.maxLineDistance_),
      zones_(copyZones(other.zones_)),
      lastUsed_(other.lastUsed_),
      eraseMe_(other.eraseMe_)
{
}

ExtractPreset::ExtractPreset(ExtractPreset&& other) noexcept = default;
ExtractPreset& ExtractPreset::operator=(ExtractPreset&& other) noexcept = default;
ExtractPreset::~ExtractPreset() = default;

ExtractPreset& ExtractPreset::operator=(const ExtractPreset& other)
{
    if (this != &other)
        *this = ExtractPreset(other);
    return *this;
}

void ExtractPreset::setRegex(std::string regex)
{
    regex_ = std::move(regex);
    compiled_.reset();
}

// Callable on a const preset, but the time takes part in compareSettings, so a freshly stamped
// preset no longer equals a copy with an older time.
void ExtractPreset::resetLastUsed() const { lastUsed_ = static_cast<std::int64_t>(std::time(nullptr)); }

ExtractZones& ExtractPreset::zones()
{
    if (!zones_)
        zones_ = std::make_shared<ExtractZones>();
    return *zones_;
}

// Even this const form may create the list and store it in zones_, so between threads it needs the
// same exclusion as a write. The reference stays good only until the preset's list is replaced,
// for example by assignment.
const ExtractZones& ExtractPreset::zones() const
{
    if (!zones_)
        zones_ = std::make_shared<ExtractZones>();
    return *zones_;
}

// The pattern has to cover the whole title: "Bill" does not match "Bill 5", while "Bill.*" does.
// If compiling throws, compiled_ stays null and the next call tries again.
bool ExtractPreset::match(const std::string& title) const
{
    if (!compiled_)
        compiled_ = compileUnicodeRegex(regex_, true);
    return boost::u32regex_match(title, compiled_->re);
}

// Compiles anew on each call and keeps nothing; the temporary lives until the match is done.
bool ExtractPreset::match(const std::string& pattern, const std::string& title)
{
    return boost::u32regex_match(title, compileUnicodeRegex(pattern, true)->re);
}

std::string ExtractPreset::escapeSpecialRegexChars(const std::string& text)
{
    static const char SPECIAL[] = ".[{}()\\*+?|^$";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        // strchr also finds the terminating NUL of SPECIAL, so a NUL in the text is excluded first
        // or it would gain a backslash. "Bill (5.2)" becomes "Bill \(5\.2\)". The result is at
        // most twice as long as the text, which the reserve above covers.
        if (c != '\0' && std::strchr(SPECIAL, c))
            out += '\\';
        out += c;
    }
    return out;
}

void ExtractPreset::setAsAutoExpireFor(const std::string& title)
{
    // Escaping makes characters such as '(' or '.' in the title stand for themselves, and going
    // through setRegex drops the old compiled pattern. The pack preset name gets the title
    // unescaped: "#auto_Bill" for "Bill". Zones and the other settings stay as they are.
    setRegex(escapeSpecialRegexChars(title));
    packPreset_ = "#auto_" + title;
    name_.clear();
    description_ = "Automatically generated for mailings with title \"" + title + '"';
    resetLastUsed();
}

// Leaves out name, description, pack preset, pattern and order, which operator== adds, so two
// presets that differ only in these have equal settings. The distances are compared exactly,
// without a tolerance.
bool ExtractPreset::compareSettings(const ExtractPreset& other) const
{
    return lastUsed_ == other.lastUsed_ && type_ == other.type_ && useOnlyFields_ == other.useOnlyFields_ &&
           ocrMode_ == other.ocrMode_ && ocrTestPages_ == other.ocrTestPages_ &&
           tetPageOption_ == other.tetPageOption_ && spaceAdjustPerc_ == other.spaceAdjustPerc_ &&
           noSpacesInFrags_ == other.noSpacesInFrags_ && trimFrags_ == other.trimFrags_ &&
           separateSegs_ == other.separateSegs_ && detectShadows_ == other.detectShadows_ &&
           skipImages_ == other.skipImages_ && sigAdjust_ == other.sigAdjust_ &&
           retryOnRepeated_ == other.retryOnRepeated_ && skipFirstPage_ == other.skipFirstPage_ &&
           maxSpacesBetweenFrags_ == other.maxSpacesBetweenFrags_ && maxLineDistance_ == other.maxLineDistance_ &&
           eraseMe_ == other.eraseMe_ && sameZones(zones_, other.zones_);
}

bool ExtractPreset::operator==(const ExtractPreset& other) const
{
    return name_ == other.name_ && description_ == other.description_ && packPreset_ == other.packPreset_ &&
           regex_ == other.regex_ && order_ == other.order_ && compareSettings(other);
}

json::Object ExtractPreset::serialize() const
{
    json::Object obj{{"match", regex_}};
    if (order_ != 0)
        obj["order"] = order_;
    // A preset marked for erasing is reduced to its pattern, its order if not 0, and the mark, as
    // in {"match": "Bill", "order": 3, "erase_me": true}. Its other settings do not survive a
    // round trip.
    if (eraseMe_) {
        obj["erase_me"] = true;
        return obj;
    }
    NonDefaultWriter put(obj);
    put.text("pack_preset", packPreset_);
    put.text("name", name_);
    put.text("description", description_);
    put.integer("type", type_);
    put.integer("ocr_mode", ocrMode_);
    put.integer("ocr_test_pages", ocrTestPages_);
    put.integer("tet_granularity", tetPageOption_);
    put.integer("space_adjust_perc", spaceAdjustPerc_);
    put.integer("signature_adjust", sigAdjust_);
    put.integer("retry_on_repeated", retryOnRepeated_);
    put.integer("last_used", lastUsed_);
    put.flag("use_only_fields", useOnlyFields_);
    put.flag("no_spaces_in_frags", noSpacesInFrags_);
    put.flag("trim_frags", trimFrags_);
    put.flag("separate_frags", separateSegs_);
    put.flag("detect_shadows", detectShadows_);
    put.flag("skip_images", skipImages_);
    put.flag("skip_first_page", skipFirstPage_);
    // The exact comparison works because readDistance stores this very constant when the key is
    // missing or not positive. Changing the constant also changes what stored presets without the
    // key mean.
    if (maxSpacesBetweenFrags_ != MAX_SPACES_BETWEEN_FRAGS_DEFAULT)
        obj["max_spaces_between_fragments"] = maxSpacesBetweenFrags_;
    if (maxLineDistance_ != LINE_DISTANCE_MAX_DEFAULT)
        obj["max_line_distance"] = maxLineDistance_;
    if (zones_ && !zones_->empty()) {
        json::Array zones;
        for (const ExtractZone& zone : *zones_)
            zones.push_back(zone.serialize());
        obj["zones"] = zones;
    }
    return obj;
}

} // namespace Cfg
