#include "watch/CmdInfo.h"

void CmdInfo::parse(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--gui") {
            if (i + 1 < args.size())
                guiProgram_ = args[++i];
            continue;
        }
        const bool isSwitch = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
        if (isSwitch) {
            if (arg.compare(1, std::string::npos, "cfg") == 0)
                nextIsCfgId_ = true;
            continue;
        }
        if (nextIsCfgId_) {
            cfgId_ = arg;
            nextIsCfgId_ = false;
        }
    }
}
