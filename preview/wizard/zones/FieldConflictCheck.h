#pragma once

#include <QString>

#include <functional>
#include <string>

namespace Cfg {
class ExtractField;
}

// Whether a field may be stored beside the fields the opener knows: an error text for
// the user, or an empty text. The name is the one to leave out of the comparison (the
// zone or field being edited, as it was named when its editor opened).
using FieldConflictCheck = std::function<QString(const Cfg::ExtractField& candidate, const std::string& name)>;
