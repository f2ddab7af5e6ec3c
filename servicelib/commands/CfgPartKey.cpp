/*
 * Splits a key at its first '/' to recover the node id, and rebuilds the same part's key for each
 * id that the node's allIds() yields.
 */
#include "servicelib/commands/CfgPartKey.h"

Cfg::Id CfgPartKey::cfgId() const
{
    const auto slash = key_.find('/');
    if (slash == std::string::npos)
        return Cfg::Id();
    // For app/a=x the slash is at index 3, so the id text starts at 4 and is a=x.
    return Cfg::Id(key_.substr(slash + 1), false);
}

std::vector<CfgPartKey> CfgPartKey::inheritanceKeys() const
{
    std::vector<CfgPartKey> keys;
    const auto slash = key_.find('/');
    if (slash == std::string::npos)
        return keys;
    const std::string partName = key_.substr(0, slash);
    for (const Cfg::Id& id : cfgId().allIds())
        keys.emplace_back(partName, id);
    return keys;
}
