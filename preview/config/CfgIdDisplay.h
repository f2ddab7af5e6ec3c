#pragma once

#include "servicelib/cfg/CfgId.h"

#include <string>

namespace vlconfig {

// How a node id is shown to users.
enum class CfgIdDisplayMode : int {
    // Every name, child first, joined by ", "; a name equal to the one before it is "#".
    AllNames = 0,
    // The node's own name only.
    NodeName = 1,
    // As AllNames without the last token (the account of a full id).
    WithoutLast = 2,
};

// The text of a node id for users, UTF-8. The empty id gives "", an invalid id
// "<invalid>".
std::string FormatCfgIdForDisplay(const Cfg::Id& id, int mode);

} // namespace vlconfig
