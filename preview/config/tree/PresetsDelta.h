#pragma once

namespace Cfg {
class Presets;
}

// What a save of a Presets part sends and keeps, free of tree items.

// Appends copies of the part's own presets (document and mailing) to the snapshot.
void copyOwnPresets(const Cfg::Presets& part, Cfg::Presets& snapshot);
// Removes the presets marked for erasure; the others keep their order.
void dropErased(Cfg::Presets& part);
// The part's own presets that are marked for erasure or have no equal (with the same
// inherited mark) in the snapshot, in list order; null snapshot: every own preset.
// Inherited presets are never sent.
Cfg::Presets presetsSaveDelta(const Cfg::Presets& part, const Cfg::Presets* snapshot);
