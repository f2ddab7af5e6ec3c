#pragma once

#include "servicelib/cfg/CfgPart.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/PackPreset.h"

#include <string>
#include <tuple>
#include <utility>

// The configuration part "presets": a node's document presets and mailing presets,
// each list holding the node's own presets first and inherited ones behind them, those
// of nearer ancestors first. The document preset list is searched front to back and
// the first whole-title match wins; it names the mailing preset of the job.
namespace Cfg {

// A document preset list element must be an object.
template <>
struct JsonForm<ExtractPreset> {
    static json::Value write(const ExtractPreset& v) { return v.serialize(); }
    static ExtractPreset read(const json::Value& j) { return ExtractPreset(j.asObject()); }
};

enum class PresetFieldIdxs : std::size_t { EXTRACT_PRESETS, PACK_PRESETS };
using PresetFields = std::tuple<ListField<ExtractPreset>, ListField<PackPreset>>;

class Presets : public Part<PresetFieldIdxs, PresetFields> {
public:
    static const std::string PART_NAME; // "presets"
    static const PresetFields FLDS_INIT;
    // The title pattern of the catch-all document preset and the name of its mailing
    // preset. Nothing here creates the pair.
    static const std::string CATCH_ALL_PATTERN;        // ".*"
    static const std::string CATCH_ALL_PACK_PRES_NAME; // "GLOBAL"

    using Match = std::pair<const ExtractPreset&, const PackPreset&>;

    // An empty handle gives two empty lists. Throws json::Exc for a value, list or
    // element of the wrong JSON type and the presets' own reading errors.
    Presets(const json::Value& partObj, bool keepInherited);

    bool empty() const;

    // The first document preset whose pattern matches the whole title (case-insensitive),
    // own and inherited alike. Throws std::runtime_error "Failed to find extraction
    // preset for <title>", or the first failure of a pattern or of a title that is not
    // UTF-8 (the presets behind it are not tried).
    const ExtractPreset& matchExtrPreset(const std::string& title) const;

    // The matching document preset and the first mailing preset whose name equals its
    // mailing preset name byte for byte. Throws as matchExtrPreset, and
    // std::runtime_error "Failed to find pack preset for extraction preset for <title>"
    // when no mailing preset has that name. The references stay valid until the part
    // is changed or destroyed. Fills the compiled patterns of the presets it tries, so
    // even this const use belongs to one thread at a time.
    Match findMatch(const std::string& title) const;

    // Adds an ancestor's presets, marked inherited. With insertInOrder they go ahead of
    // the presets inherited before (right behind the own ones): document presets
    // sorted by ascending order (equal orders keep the parent's sequence), mailing
    // presets in the parent's sequence. Without it both are appended in the parent's
    // sequence.
    void deserializeParent(const json::Value& parentObj, bool insertInOrder);

    const ArrValue<ExtractPreset>& extractPresets() const noexcept
    {
        return field<PresetFieldIdxs::EXTRACT_PRESETS>().value;
    }
    ArrValue<ExtractPreset>& extractPresets() noexcept { return field<PresetFieldIdxs::EXTRACT_PRESETS>().value; }
    const ArrValue<PackPreset>& packPresets() const noexcept { return field<PresetFieldIdxs::PACK_PRESETS>().value; }
    ArrValue<PackPreset>& packPresets() noexcept { return field<PresetFieldIdxs::PACK_PRESETS>().value; }
};

} // namespace Cfg
