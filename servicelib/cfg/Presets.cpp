/*
 * Looks up the presets for a title and settles the order in which inherited ones are searched.
 * findMatch() takes the first matching document preset and then finds its mailing preset by name,
 * so list position decides between several matches. deserializeParent() leaves the merge to Part
 * and afterwards sorts only the block just inserted.
 */
#include "servicelib/cfg/Presets.h"

#include <algorithm>
#include <stdexcept>

namespace Cfg {

const std::string Presets::PART_NAME = "presets";
const PresetFields Presets::FLDS_INIT{initList<ExtractPreset>("extract_presets"), initList<PackPreset>("pack_presets")};
const std::string Presets::CATCH_ALL_PATTERN = ".*";
const std::string Presets::CATCH_ALL_PACK_PRES_NAME = "GLOBAL";

namespace {

template <typename T>
auto firstInherited(std::vector<Value<T>>& elems)
{
    return std::find_if(elems.begin(), elems.end(), [](const Value<T>& e) { return e.inherited; });
}

} // namespace

Presets::Presets(const json::Value& partObj, bool keepInherited) : Part(keepInherited, FLDS_INIT)
{
    deserialize(partObj);
}

bool Presets::empty() const { return extractPresets().empty() && packPresets().empty(); }

const ExtractPreset& Presets::matchExtrPreset(const std::string& title) const
{
    for (const auto& e : extractPresets()) {
        if (e.value.match(title))
            return e.value;
    }
    throw std::runtime_error("Failed to find extraction preset for " + title);
}

Presets::Match Presets::findMatch(const std::string& title) const
{
    const ExtractPreset& extract = matchExtrPreset(title);
    for (const auto& p : packPresets()) {
        if (p.value.name() == extract.packPresetName())
            return Match(extract, p.value);
    }
    throw std::runtime_error("Failed to find pack preset for extraction preset for " + title);
}

void Presets::deserializeParent(const json::Value& parentObj, bool insertInOrder)
{
    auto& elems = extractPresets().elems;
    // The start is kept as an index because the merge may reallocate the vector and invalidate
    // iterators. With no inherited preset yet, it equals the list size.
    const auto blockStart = static_cast<std::size_t>(firstInherited(elems) - elems.begin());
    const std::size_t sizeBefore = elems.size();
    // The generic merge puts the parent's block at the first inherited preset when
    // asked to insert, else at the end; only its order is ours to settle.
    Part::deserializeParent(parentObj, insertInOrder);
    if (!insertInOrder)
        return;
    // With 2 own and 3 inherited presets, a parent adding 2 gives blockStart 2 and added 2, so
    // only indexes 2 and 3 are sorted; own and earlier inherited presets keep their places.
    const std::size_t added = elems.size() - sizeBefore;
    const auto first = elems.begin() + static_cast<std::ptrdiff_t>(blockStart);
    std::stable_sort(first, first + static_cast<std::ptrdiff_t>(added),
                     [](const Value<ExtractPreset>& a, const Value<ExtractPreset>& b) {
                         return a.value.order() < b.value.order();
                     });
}

} // namespace Cfg
