#pragma once

#include "servicelib/cfg/CfgId.h"

#include <string>
#include <vector>

namespace VLSvc {

// The database prefix that finds the candidates of a partial get: the App keys, since
// every node has an App part ("app/" + the requested text).
std::string partialIdPrefix(const Cfg::Id& requested);

// The node ids of those App keys that the requested text names, in the keys' order: the
// id equal to it, or continuing it after a '/' ("u=ann" names "u=ann/o=x/a=y" but never
// "u=anna/o=x/a=y"). A requested text that ends with '/', or is empty, already ends at
// a token boundary and names every id that begins with it.
std::vector<Cfg::Id> idsMatchingPartialId(const std::vector<std::string>& appKeys, const Cfg::Id& requested);

} // namespace VLSvc
