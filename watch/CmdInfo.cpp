/*
 * Walks the arguments once, left to right: "--gui" and "--interval-ms" take the very next one
 * whatever it looks like, while the configuration id waits for the next that is no switch.
 */
#include "watch/CmdInfo.h"

#include <algorithm>

namespace {

constexpr long long LONGEST_INTERVAL_MS = 600000;

// Digits only, 1 to the ten minutes of a normal run; 0 otherwise.
std::chrono::milliseconds parseInterval(const std::string& text)
{
    // Six digits at most keep std::stoll in range; "600001" passes here and becomes 0 at the limit
    // below.
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::chrono::milliseconds(0);
    const long long ms = std::stoll(text);
    return std::chrono::milliseconds(ms <= LONGEST_INTERVAL_MS ? ms : 0);
}

} // namespace

void CmdInfo::parse(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--gui") {
            if (i + 1 < args.size())
                guiProgram_ = args[++i];
            continue;
        }
        if (arg == "--interval-ms") {
            if (i + 1 < args.size())
                checkInterval_ = parseInterval(args[++i]);
            continue;
        }
        const bool isSwitch = !arg.empty() && (arg[0] == '-' || arg[0] == '/');
        if (isSwitch) {
            // Only the first character is skipped, so "--cfg" does not match.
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
