/*
 * Works out which presets a save has to send by comparing a part with the snapshot of its own
 * presets. Extract and pack presets go through the same templates, one list at a time. Copying
 * makes the snapshot, the delta is computed against it, and dropping the marked presets tidies the
 * part; inherited presets enter neither snapshot nor delta.
 */
#include "preview/config/tree/PresetsDelta.h"

#include "servicelib/cfg/Presets.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const std::string& lookupKey(const Cfg::ExtractPreset& preset) { return preset.name(); }
const std::string& lookupKey(const Cfg::PackPreset& preset) { return preset.name(); }

template <class T>
void appendOwn(const Cfg::ArrValue<T>& from, Cfg::ArrValue<T>& to)
{
    for (const auto& elem : from)
        if (!elem.inherited)
            to.elems.push_back(elem);
}

template <class T>
void eraseMarked(Cfg::ArrValue<T>& list)
{
    auto& elems = list.elems;
    elems.erase(std::remove_if(elems.begin(), elems.end(), [](const auto& e) { return e.value.eraseMe(); }),
                elems.end());
}

// Whether the snapshot holds an equal element. The lists usually keep their order between
// a load and a save, so the element at the same own position is tried first; the others
// are found by name through an index made on the first miss.
template <class T>
class SnapshotLookup {
public:
    // Keeps a pointer, and the index later points at the elements, so the snapshot must stay
    // unchanged while the lookup is in use.
    explicit SnapshotLookup(const Cfg::ArrValue<T>* snapshot) : snapshot_(snapshot) {}

    bool holds(const Cfg::Value<T>& elem, std::size_t ownPos)
    {
        if (!snapshot_)
            return false;
        const auto& elems = snapshot_->elems;
        // Equality covers the whole element, so an edited preset fails here even at its old
        // position.
        if (ownPos < elems.size() && elems[ownPos] == elem)
            return true;
        if (!indexed_) {
            // Built at most once, so unchanged lists never pay for it and many misses do not turn
            // into repeated scans.
            indexed_ = true;
            byName_.reserve(elems.size());
            for (const auto& e : elems)
                byName_.emplace(lookupKey(e.value), &e);
        }
        // Names may repeat, so every snapshot entry with this name is compared in full. A renamed
        // preset finds no equal and counts as new.
        const auto [from, to] = byName_.equal_range(lookupKey(elem.value));
        return std::any_of(from, to, [&](const auto& entry) { return *entry.second == elem; });
    }

private:
    const Cfg::ArrValue<T>* snapshot_;
    bool indexed_ = false;
    std::unordered_multimap<std::string, const Cfg::Value<T>*> byName_;
};

template <class T>
void appendDelta(const Cfg::ArrValue<T>& list, const Cfg::ArrValue<T>* snapshot, Cfg::ArrValue<T>& delta)
{
    SnapshotLookup<T> lookup(snapshot);
    std::size_t ownPos = 0;
    for (const auto& elem : list) {
        if (elem.inherited)
            continue;
        // A marked preset is sent even when the snapshot holds its equal, since otherwise the
        // erasure would not reach the delta.
        if (elem.value.eraseMe() || !lookup.holds(elem, ownPos))
            delta.elems.push_back(elem);
        // Counts own presets only, because the snapshot has no inherited ones. With inherited A,
        // own B and own C against a snapshot of B and C, B is tried at 0 and C at 1, and nothing
        // is sent.
        ++ownPos;
    }
}

} // namespace

void copyOwnPresets(const Cfg::Presets& part, Cfg::Presets& snapshot)
{
    appendOwn(part.extractPresets(), snapshot.extractPresets());
    appendOwn(part.packPresets(), snapshot.packPresets());
}

void dropErased(Cfg::Presets& part)
{
    eraseMarked(part.extractPresets());
    eraseMarked(part.packPresets());
}

Cfg::Presets presetsSaveDelta(const Cfg::Presets& part, const Cfg::Presets* snapshot)
{
    Cfg::Presets delta(json::Value(), false);
    appendDelta(part.extractPresets(), snapshot ? &snapshot->extractPresets() : nullptr, delta.extractPresets());
    appendDelta(part.packPresets(), snapshot ? &snapshot->packPresets() : nullptr, delta.packPresets());
    return delta;
}
