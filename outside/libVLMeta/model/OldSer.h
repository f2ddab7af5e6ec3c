#pragma once

#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/PackPreset.h"
#include "shared/foundation/Json.h"

#include <memory>
#include <utility>

// Presets in the layout of the old preset export file: one object holding the document
// preset's members and the mailing preset's members side by side, the mailing preset
// named by "pack_preset".
namespace OldSer {

// The pair of the current layout. The document preset is missing when "match" is not a
// string; the mailing preset is missing when its members cannot be read (no
// "pack_preset" text, a member of the wrong type). Never throws for bad content.
std::pair<std::unique_ptr<Cfg::ExtractPreset>, std::unique_ptr<Cfg::PackPreset>> oldPresetToNew(
    const json::Object& obj);

} // namespace OldSer
