#pragma once

#include "servicelib/cfg/CfgId.h"
#include "servicelib/commands/CfgPartKey.h"

#include <string>

// The path of a configuration tree item: the part key (part name, '/', node id text) and
// the node id it names. The id stays the invalid one until first asked for (idFromPath),
// unless it was given at construction.
struct CfgItemPath {
    // The id is parsed on first use.
    CfgItemPath(const std::string& partName, const std::string& idText) : key(partName + '/' + idText) {}
    CfgItemPath(const std::string& partName, const char* idText) : CfgItemPath(partName, std::string(idText)) {}
    // The id is stored at once (the tree's root).
    CfgItemPath(const std::string& partName, const Cfg::Id& nodeId) : key(partName, nodeId), id(nodeId) {}

    CfgPartKey key;
    Cfg::Id id;
};

// The node id of the path: parsed from the text after the key's first '/' (as it stands,
// not normalised) while the stored id is the invalid one, then kept.
Cfg::Id& idFromPath(CfgItemPath& path);
