#pragma once

#include "servicelib/cfg/ExtractField.h"
#include "servicelib/cfg/Geometry.h"
#include "shared/foundation/Json.h"

#include <cstdint>
#include <string>
#include <vector>

// The zones of a page from which a document preset extracts its fields.
namespace Cfg {

// How a zone's text blocks are joined.
enum CombineBlocksMethod : std::int32_t {
    COMBINE_BLOCKS_NONE = 0,
    COMBINE_BLOCKS_IGNORE_BLANK_LINES = 1,
    COMBINE_BLOCKS_AND_EXPAND = 2,
};

// Which text outside the zone's location is cut.
enum RestrictZoneLocation : std::int32_t {
    RESTRICT_ZONE_NONE = 0,
    RESTRICT_ZONE_EXTERNAL_FRAGMENTS = 1,
    RESTRICT_ZONE_ALL_EXTERNAL_TEXT = 2,
};

// One zone: its fields in extraction order and either a location on the page or a most
// probable point of its text (setting the point clears the location).
class ExtractZone {
public:
    static const char* const DEF_ZONE_NAME;        // "_Address"
    static const Point DEF_MOST_PROBABLE_POINT;    // (4500, 6200)

    using Fields = std::vector<ExtractField>;

    ExtractZone() = default;
    ExtractZone(std::string name, Fields fields);
    ExtractZone(std::string name, Fields fields, const Rect& location, CombineBlocksMethod combine,
                RestrictZoneLocation restrict);
    // "name" must be a string and "fields" an array of field objects; "location" and
    // "most_probable_point", when present, objects (json::Exc otherwise).
    explicit ExtractZone(const json::Object& obj);

    bool hasLocation() const noexcept { return !location_.isZeroes(); }
    const Rect& location() const noexcept { return location_; }
    void setLocation(const Rect& location) noexcept { location_ = location; }
    // The point, or DEF_MOST_PROBABLE_POINT when it is not set.
    Point mostProbablePoint() const noexcept;
    void setMostProbablePoint(const Point& point) noexcept;
    CombineBlocksMethod combineBlocks() const noexcept { return combine_; }
    void setCombineBlocks(CombineBlocksMethod v) noexcept { combine_ = v; }
    RestrictZoneLocation restrictToLocation() const noexcept { return restrict_; }
    void setRestrictToLocation(RestrictZoneLocation v) noexcept { restrict_ = v; }
    const std::string& name() const noexcept { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    Fields& fields() noexcept { return fields_; }
    const Fields& fields() const noexcept { return fields_; }

    // Some field is a recipient address (positive priority).
    bool hasAddress() const;

    bool operator==(const ExtractZone& other) const;
    bool operator!=(const ExtractZone& other) const { return !(*this == other); }

    json::Object serialize() const;

private:
    std::string name_;
    Fields fields_;
    Rect location_;
    Point point_;
    CombineBlocksMethod combine_ = COMBINE_BLOCKS_NONE;
    RestrictZoneLocation restrict_ = RESTRICT_ZONE_NONE;
};

// The zones of one preset, in order. The letter size lives in the first field marked
// "letter pages" (zones in order, fields in order) as its default value: -1 variable
// letters, 0 every page set is one letter, N > 0 letters of N pages.
class ExtractZones : public std::vector<ExtractZone> {
public:
    static const char* const SINGLE_LTR_FLD_NAME; // "Single Letter (Automatic)"
    static const char* const FIXED_SIZE_FLD_NAME; // "Fixed Size (Automatic)"

    using std::vector<ExtractZone>::vector;

    // The first field of that name (exact bytes), or null.
    ExtractField* findField(const std::string& name);
    const ExtractField* findField(const std::string& name) const;
    // The same field, or one shared field whose validation rejects every value.
    const ExtractField& field(const std::string& name) const;

    // Throws the JSON wrapper's type error when the size field's default is no integer.
    std::int64_t fixedLetterSize() const;
    void setFixedLetterSize(std::int64_t n);

private:
    ExtractField* firstLetterPagesField();
};

} // namespace Cfg
