/*
 * Narrows a partial node id down to the stored ids it names: the prefix selects candidate App
 * keys, and the matching drops those where the text stops inside a token.
 */
#include "service/core/PartialId.h"

#include "servicelib/cfg/App.h"
#include "servicelib/commands/CfgPartKey.h"

namespace VLSvc {

std::string partialIdPrefix(const Cfg::Id& requested)
{
    return Cfg::App::PART_NAME + Cfg::Id::CFG_ID_DELIM + requested.str();
}

std::vector<Cfg::Id> idsMatchingPartialId(const std::vector<std::string>& appKeys, const Cfg::Id& requested)
{
    const std::string& wanted = requested.str();
    const bool atBoundary = wanted.empty() || wanted.back() == Cfg::Id::CFG_ID_DELIM;
    std::vector<Cfg::Id> ids;
    for (const std::string& key : appKeys) {
        Cfg::Id id = CfgPartKey(key).cfgId();
        const std::string& text = id.str();
        if (!text.starts_with(wanted))
            continue;
        // Wanted "u=ann" is 5 long: "u=ann/o=x" has '/' at index 5 and passes, "u=anna" has 'a'.
        if (text.size() == wanted.size() || atBoundary || text[wanted.size()] == Cfg::Id::CFG_ID_DELIM)
            ids.push_back(std::move(id));
    }
    return ids;
}

} // namespace VLSvc
