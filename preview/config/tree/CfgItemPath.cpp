/*
 * Fills in a path's node id on demand; a key without '/' leaves it invalid.
 */
#include "preview/config/tree/CfgItemPath.h"

Cfg::Id& idFromPath(CfgItemPath& path)
{
    if (path.id.invalid()) {
        const std::string& text = path.key.str();
        const auto slash = text.find('/');
        if (slash != std::string::npos)
            path.id = Cfg::Id(text.substr(slash + 1), false);
    }
    return path.id;
}
