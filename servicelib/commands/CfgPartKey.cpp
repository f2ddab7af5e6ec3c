#include "servicelib/commands/CfgPartKey.h"

Cfg::Id CfgPartKey::cfgId() const
{
    const auto slash = key_.find('/');
    if (slash == std::string::npos)
        return Cfg::Id();
    return Cfg::Id(key_.substr(slash + 1), false);
}
