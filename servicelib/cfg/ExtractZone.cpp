/*
 * Converts page zones to and from JSON and searches the fields of all zones in order. The zone
 * list also keeps a preset's letter size inside an ordinary field: setFixedLetterSize stores it as
 * the default value of a field marked for letter pages, and fixedLetterSize reads it from there.
 * Lookups hand out pointers into the zones' own vectors, so adding or removing zones or fields
 * afterwards can leave them dangling.
 */
#include "servicelib/cfg/ExtractZone.h"

#include <algorithm>

namespace Cfg {

const char* const ExtractZone::DEF_ZONE_NAME = "_Address";
const Point ExtractZone::DEF_MOST_PROBABLE_POINT(4500, 6200);
const char* const ExtractZones::SINGLE_LTR_FLD_NAME = "Single Letter (Automatic)";
const char* const ExtractZones::FIXED_SIZE_FLD_NAME = "Fixed Size (Automatic)";

ExtractZone::ExtractZone(std::string name, Fields fields) : name_(std::move(name)), fields_(std::move(fields)) {}

ExtractZone::ExtractZone(std::string name, Fields fields, const Rect& location, CombineBlocksMethod combine,
                         RestrictZoneLocation restrict)
    : name_(std::move(name)), fields_(std::move(fields)), location_(location), combine_(combine), restrict_(restrict)
{
}

ExtractZone::ExtractZone(const json::Object& obj)
    : name_(obj["name"].asString()),
      location_(obj["location"]),
      point_(obj["most_probable_point"]),
      combine_(static_cast<CombineBlocksMethod>(obj["combine_blocks"].asIntSafe())),
      restrict_(static_cast<RestrictZoneLocation>(obj["restrict_to_location"].asIntSafe()))
{
    // The named value keeps the array alive while the loop walks it.
    const json::Value fields = obj["fields"];
    for (const json::Value& field : fields.asArray())
        fields_.emplace_back(field.asObject());
}

Point ExtractZone::mostProbablePoint() const noexcept
{
    // Zero coordinates mean that no point is set, so a point set to (0, 0) reads back as (4500,
    // 6200).
    return point_.isZeroes() ? DEF_MOST_PROBABLE_POINT : point_;
}

void ExtractZone::setMostProbablePoint(const Point& point) noexcept
{
    point_ = point;
    // An all-zero rectangle counts as no location. setLocation does not clear the point in turn,
    // so a zone can hold both, and serialize then writes both.
    location_ = Rect();
}

bool ExtractZone::hasAddress() const
{
    return std::any_of(fields_.begin(), fields_.end(), [](const ExtractField& f) { return f.priority() > 0; });
}

bool ExtractZone::operator==(const ExtractZone& other) const
{
    // The stored point is compared, not the effective one: an unset point differs from one set to
    // (4500, 6200), though mostProbablePoint gives the same for both.
    return combine_ == other.combine_ && restrict_ == other.restrict_ && location_ == other.location_ &&
           point_ == other.point_ && name_ == other.name_ && fields_ == other.fields_;
}

json::Object ExtractZone::serialize() const
{
    json::Array fields;
    for (const ExtractField& field : fields_)
        fields.push_back(field.serialize());
    json::Object obj{{"name", name_}, {"fields", fields}};
    // From here on, members at their zero defaults are left out of the JSON.
    if (hasLocation())
        obj["location"] = location_.serialize();
    if (!point_.isZeroes())
        obj["most_probable_point"] = json::Object{{"x", point_.x}, {"y", point_.y}};
    if (combine_ != COMBINE_BLOCKS_NONE)
        obj["combine_blocks"] = static_cast<int>(combine_);
    if (restrict_ != RESTRICT_ZONE_NONE)
        obj["restrict_to_location"] = static_cast<int>(restrict_);
    return obj;
}

ExtractField* ExtractZones::findField(const std::string& name)
{
    // The const overload does the search; the cast is legal because this object is not const here.
    return const_cast<ExtractField*>(static_cast<const ExtractZones&>(*this).findField(name));
}

const ExtractField* ExtractZones::findField(const std::string& name) const
{
    for (const ExtractZone& zone : *this) {
        for (const ExtractField& field : zone.fields()) {
            if (field.name() == name)
                return &field;
        }
    }
    return nullptr;
}

const ExtractField& ExtractZones::field(const std::string& name) const
{
    // Built on the first call and kept until the program ends, so a reference to it does not
    // depend on the zones. (*FAIL) is a PCRE verb that makes a match attempt fail at once.
    static const ExtractField neverMatching = [] {
        ExtractField f(json::Object{{"name", ""}, {"value_match", "(*FAIL)"}});
        // Compile the pattern now, so that later users only read the shared field.
        ExtractedField probe("", json::Value(""), 0, false, IGNORE_ON_GROUP_COMPARE, false, false, false,
                             ExtractedField::NOT_VALIDATED);
        f.validate(probe);
        return f;
    }();
    const ExtractField* found = findField(name);
    return found ? *found : neverMatching;
}

ExtractField* ExtractZones::firstLetterPagesField()
{
    for (ExtractZone& zone : *this) {
        for (ExtractField& field : zone.fields()) {
            if (field.mark() == LETTER_SEPARATOR_LETTER_PAGES)
                return &field;
        }
    }
    return nullptr;
}

std::int64_t ExtractZones::fixedLetterSize() const
{
    // The cast only reaches the non-const search, which changes nothing.
    const ExtractField* field = const_cast<ExtractZones&>(*this).firstLetterPagesField();
    if (!field || !field->hasValidation() || !field->validation().defaultValue())
        return -1;
    return field->validation().defaultValue()->intVal();
}

void ExtractZones::setFixedLetterSize(std::int64_t n)
{
    const auto isSizeField = [](const ExtractField& f) {
        return f.mark() == LETTER_SEPARATOR_LETTER_PAGES && f.hasValidation() && f.validation().defaultValue();
    };
    if (n < 0) {
        for (ExtractZone& zone : *this) {
            auto& fields = zone.fields();
            // Marked fields without a default value stay, since they hold no size.
            fields.erase(std::remove_if(fields.begin(), fields.end(), isSizeField), fields.end());
        }
        // Drops the zones left without fields, and also those that had none before the call.
        erase(std::remove_if(begin(), end(), [](const ExtractZone& z) { return z.fields().empty(); }), end());
        return;
    }

    // front() below needs at least one zone.
    if (empty())
        emplace_back();
    ExtractField* field = firstLetterPagesField();
    if (!field || !isSizeField(*field)) {
        ExtractField added;
        added.setMark(LETTER_SEPARATOR_LETTER_PAGES);
        added.setIgnoreOnGroup(IGNORE_ON_GROUP_COMBINE);
        auto& fields = front().fields();
        fields.push_back(std::move(added));
        // Taken after push_back, which may move the fields in memory.
        field = &fields.back();
    }
    // The name follows the size on each call: in an empty list, setting 0 and later 3 renames the
    // same field from the single letter name to the fixed size name.
    field->setName(n == 0 ? SINGLE_LTR_FLD_NAME : FIXED_SIZE_FLD_NAME);
    field->setValidation(ExtractField::Validation::create(json::Value(static_cast<long long>(n)), *field));
}

} // namespace Cfg
