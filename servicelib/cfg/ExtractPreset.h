#pragma once

#include "servicelib/cfg/ExtractZone.h"
#include "shared/foundation/Json.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

// A document preset: chosen by a case-insensitive whole-title match of its pattern on a
// print job's title, it names its mailing preset, carries the page-text extraction
// settings and holds the zones of a page.
namespace Cfg {

struct UnicodeRegex;

enum ExtractPresetType : std::int32_t {
    EXTRACT_PRESET_LETTERS = 0,
    EXTRACT_PRESET_ATTACHMENT = 1,
};

// Settings of the page-text extraction; their values mean something only there.
enum OcrMode : std::int32_t { OCR_MODE_DEFAULT = 0 };
enum TETPageOption : std::int32_t { TET_PAGE_OPTION_DEFAULT = 0 };

class ExtractPreset {
public:
    static constexpr std::int32_t MAX_ORDER = INT32_MAX;
    static constexpr double MAX_SPACES_BETWEEN_FRAGS_DEFAULT = 3.0;
    static constexpr double LINE_DISTANCE_MAX_DEFAULT = 1.8;

    // Order MAX_ORDER, everything else empty or 0.
    ExtractPreset();
    ExtractPreset(std::string titlePattern, std::string packPresetName, std::shared_ptr<ExtractZones> zones);
    ExtractPreset(bool useOnlyFields, bool skipImagesAndFontNames, bool skipFirstPage,
                  std::shared_ptr<ExtractZones> zones);
    // Lenient for every setting (order 0 when missing); "zones", when present, must be
    // an array of zone objects (json::Exc otherwise).
    explicit ExtractPreset(const json::Object& obj);
    // A copy has its own zone list and compiles its own pattern.
    ExtractPreset(const ExtractPreset& other);
    ExtractPreset(ExtractPreset&& other) noexcept;
    ExtractPreset& operator=(const ExtractPreset& other);
    ExtractPreset& operator=(ExtractPreset&& other) noexcept;
    ~ExtractPreset();

    std::int32_t order() const noexcept { return order_; }
    void setOrder(std::int32_t order) const noexcept { order_ = order; }
    const std::string& strRegex() const noexcept { return regex_; }
    void setRegex(std::string regex);
    const std::string& packPresetName() const noexcept { return packPreset_; }
    void setPackPreset(std::string name) { packPreset_ = std::move(name); }
    const std::string& name() const noexcept { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& description() const noexcept { return description_; }
    void setDescription(std::string description) { description_ = std::move(description); }
    ExtractPresetType type() const noexcept { return type_; }
    void setType(ExtractPresetType type) noexcept { type_ = type; }
    bool isForLetters() const noexcept { return type_ == EXTRACT_PRESET_LETTERS; }
    bool isForAttachemnt() const noexcept { return type_ == EXTRACT_PRESET_ATTACHMENT; }
    bool useFieldsOnly() const noexcept { return useOnlyFields_; }
    void setUseFieldsOnly(bool v) noexcept { useOnlyFields_ = v; }
    OcrMode ocrMode() const noexcept { return ocrMode_; }
    void setOcrMode(OcrMode v) noexcept { ocrMode_ = v; }
    std::uint32_t ocrTestPages() const noexcept { return ocrTestPages_; }
    void setOcrTestPages(std::uint32_t v) noexcept { ocrTestPages_ = v; }
    TETPageOption tetPageOption() const noexcept { return tetPageOption_; }
    void setTetPageOption(TETPageOption v) noexcept { tetPageOption_ = v; }
    std::int32_t spaceAdjustPerc() const noexcept { return spaceAdjustPerc_; }
    void setSpaceAdjustPerc(std::int32_t v) noexcept { spaceAdjustPerc_ = v; }
    bool noSpacesInFrags() const noexcept { return noSpacesInFrags_; }
    void setNoSpacesInFrags(bool v) noexcept { noSpacesInFrags_ = v; }
    bool trimFrags() const noexcept { return trimFrags_; }
    void setTrimFrags(bool v) noexcept { trimFrags_ = v; }
    bool separateSegs() const noexcept { return separateSegs_; }
    void setSeparateSegs(bool v) noexcept { separateSegs_ = v; }
    bool detectShadows() const noexcept { return detectShadows_; }
    void setDetectShadows(bool v) noexcept { detectShadows_ = v; }
    bool skipImagesAndFontNames() const noexcept { return skipImages_; }
    void setSkipImagesAndFontNames(bool v) noexcept { skipImages_ = v; }
    std::int32_t sigThresholdAdjust() const noexcept { return sigAdjust_; }
    void setSigThresholdAdjust(std::int32_t v) noexcept { sigAdjust_ = v; }
    std::uint32_t retryOnRepeated() const noexcept { return retryOnRepeated_; }
    void setRetryOnRepeated(std::uint32_t v) noexcept { retryOnRepeated_ = v; }
    bool skipFirstPage() const noexcept { return skipFirstPage_; }
    void setSkipFirstPage(bool v) noexcept { skipFirstPage_ = v; }
    double maxSpacesBetweenFrags() const noexcept { return maxSpacesBetweenFrags_; }
    void setMaxSpacesBetweenFrags(double v) noexcept { maxSpacesBetweenFrags_ = v; }
    double maxLineDistance() const noexcept { return maxLineDistance_; }
    void setMaxLineDistance(double v) noexcept { maxLineDistance_ = v; }
    std::int64_t lastUsedAt() const noexcept { return lastUsed_; }
    bool lastUsedIsSet() const noexcept { return lastUsed_ != 0; }
    // Stamps the current time (seconds since 1970).
    void resetLastUsed() const;
    void deleteLastUsed() noexcept { lastUsed_ = 0; }
    bool eraseMe() const noexcept { return eraseMe_; }
    void setEraseMe(bool v) const noexcept { eraseMe_ = v; }

    // The zone list, created empty on first use.
    ExtractZones& zones();
    const ExtractZones& zones() const;

    // The pattern matches the whole title, ignoring case; compiled once and reused.
    // Throws the regex library's error for a bad pattern (nothing is kept, the next
    // call tries again) and std::out_of_range for a title that is not UTF-8.
    bool match(const std::string& title) const;
    // The same test for a pattern given as text, compiled on every call.
    static bool match(const std::string& pattern, const std::string& title);

    // Makes the preset an automatic one for exactly this title.
    void setAsAutoExpireFor(const std::string& title);

    // Every setting except name, description, mailing preset, pattern and order.
    bool compareSettings(const ExtractPreset& other) const;
    bool operator==(const ExtractPreset& other) const;
    bool operator!=(const ExtractPreset& other) const { return !(*this == other); }

    json::Object serialize() const;

private:
    static std::string escapeSpecialRegexChars(const std::string& text);

    mutable std::int32_t order_ = MAX_ORDER;
    std::string regex_;
    std::string packPreset_;
    std::string name_;
    std::string description_;
    ExtractPresetType type_ = EXTRACT_PRESET_LETTERS;
    bool useOnlyFields_ = false;
    OcrMode ocrMode_ = OCR_MODE_DEFAULT;
    std::uint32_t ocrTestPages_ = 0;
    TETPageOption tetPageOption_ = TET_PAGE_OPTION_DEFAULT;
    std::int32_t spaceAdjustPerc_ = 0;
    bool noSpacesInFrags_ = false;
    bool trimFrags_ = false;
    bool separateSegs_ = false;
    bool detectShadows_ = false;
    bool skipImages_ = false;
    std::int32_t sigAdjust_ = 0;
    std::uint32_t retryOnRepeated_ = 0;
    bool skipFirstPage_ = false;
    double maxSpacesBetweenFrags_ = MAX_SPACES_BETWEEN_FRAGS_DEFAULT;
    double maxLineDistance_ = LINE_DISTANCE_MAX_DEFAULT;
    mutable std::shared_ptr<ExtractZones> zones_;
    mutable std::int64_t lastUsed_ = 0;
    mutable bool eraseMe_ = false;
    mutable std::shared_ptr<const UnicodeRegex> compiled_;
};

} // namespace Cfg
