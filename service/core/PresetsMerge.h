#pragma once

#include "servicelib/cfg/Presets.h"
#include "shared/foundation/Json.h"

#include <optional>

namespace VLSvc {

// A stored part value as the part constructors take it: the database's null (nothing
// stored) becomes the empty handle, which gives a part with nothing set.
json::Value storedPartValue(const json::Value& stored);

// Merges the presets a client sent into the stored ones, one incoming preset after the
// other. Document presets are matched by their order number (the first stored one with
// that order): "erase_me" removes it, otherwise the incoming one replaces it or, when
// there is none, goes in before the first stored preset whose order is not lower, so a
// list stored in ascending order stays so. Mailing presets are matched by exact name:
// "erase_me" removes, otherwise replace or append.
void mergeIncomingPresets(Cfg::Presets& stored, const Cfg::Presets& incoming);

// Joins two presets changes of one node into one request part: the later change's
// presets appended behind the gathered ones. Nothing (and neither value is touched)
// when a mailing preset name or a document preset order occurs in both, since one
// request cannot say both what happened first and what came after. Throws json::Exc for
// values that are no presets part.
std::optional<json::Value> joinPresetsChanges(const json::Value& gathered, const json::Value& later);

} // namespace VLSvc
