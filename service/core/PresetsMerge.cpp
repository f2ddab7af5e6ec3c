/*
 * Applies preset changes to a stored presets part, or joins two changes into one part. Both look
 * presets up by linear search on their key and take the first hit. Merging works in place, one
 * incoming preset at a time, so a later one sees the effect of those before it; joining refuses a
 * key that both sides hold instead of resolving it.
 */
#include "service/core/PresetsMerge.h"

#include <algorithm>

namespace VLSvc {

namespace {

template <class ElemsT, class SameT>
auto findFirst(ElemsT& elems, const SameT& same)
{
    return std::find_if(elems.begin(), elems.end(), [&](const auto& e) { return same(e.value); });
}

void mergeExtractPreset(Cfg::ArrValue<Cfg::ExtractPreset>& stored,
                        const Cfg::ArrValue<Cfg::ExtractPreset>::Elem& incoming)
{
    const std::int32_t order = incoming.value.order();
    auto& elems = stored.elems;
    const auto same = findFirst(elems, [order](const Cfg::ExtractPreset& p) { return p.order() == order; });
    if (incoming.value.eraseMe()) {
        // Erasing a preset that is not stored does nothing, and the incoming element with its
        // erase mark is never put in the list.
        if (same != elems.end())
            elems.erase(same);
        return;
    }
    if (same != elems.end()) {
        *same = incoming;
        return;
    }
    // With stored orders 1, 3, 5 an incoming 4 goes in before 5; an incoming 7 finds nothing, and
    // the end iterator makes the insert an append.
    const auto notLower = findFirst(elems, [order](const Cfg::ExtractPreset& p) { return p.order() >= order; });
    elems.insert(notLower, incoming);
}

void mergePackPreset(Cfg::ArrValue<Cfg::PackPreset>& stored, const Cfg::ArrValue<Cfg::PackPreset>::Elem& incoming)
{
    auto& elems = stored.elems;
    const std::string& name = incoming.value.name();
    const auto same = findFirst(elems, [&name](const Cfg::PackPreset& p) { return p.name() == name; });
    if (incoming.value.eraseMe()) {
        if (same != elems.end())
            elems.erase(same);
        return;
    }
    if (same != elems.end())
        *same = incoming;
    else
        elems.push_back(incoming);
}

} // namespace

json::Value storedPartValue(const json::Value& stored)
{
    return stored.isNull() ? json::Value() : stored;
}

void mergeIncomingPresets(Cfg::Presets& stored, const Cfg::Presets& incoming)
{
    for (const auto& preset : incoming.extractPresets())
        mergeExtractPreset(stored.extractPresets(), preset);
    for (const auto& preset : incoming.packPresets())
        mergePackPreset(stored.packPresets(), preset);
}

std::optional<json::Value> joinPresetsChanges(const json::Value& gathered, const json::Value& later)
{
    Cfg::Presets joined(storedPartValue(gathered), false);
    const Cfg::Presets added(storedPartValue(later), false);
    // Both checks run before anything is appended, so they compare with the gathered presets
    // alone: a key repeated within the later change does not refuse the join.
    for (const auto& preset : added.packPresets()) {
        const std::string& name = preset.value.name();
        if (findFirst(joined.packPresets().elems, [&name](const Cfg::PackPreset& p) { return p.name() == name; }) !=
            joined.packPresets().elems.end())
            return std::nullopt;
    }
    for (const auto& preset : added.extractPresets()) {
        const std::int32_t order = preset.value.order();
        if (findFirst(joined.extractPresets().elems,
                      [order](const Cfg::ExtractPreset& p) { return p.order() == order; }) !=
            joined.extractPresets().elems.end())
            return std::nullopt;
    }
    auto& extract = joined.extractPresets().elems;
    extract.insert(extract.end(), added.extractPresets().begin(), added.extractPresets().end());
    auto& pack = joined.packPresets().elems;
    pack.insert(pack.end(), added.packPresets().begin(), added.packPresets().end());
    json::Value out = joined.serialize();
    // A join without presets still gives an object, distinct from the nullopt of a refusal.
    return out.isEmpty() ? json::Value(json::Object()) : out;
}

} // namespace VLSvc
