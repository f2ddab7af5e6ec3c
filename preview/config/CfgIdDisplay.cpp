/*
 * Turns a configuration id into readable text by walking its parts from left to right and joining
 * their names with commas; an empty id gives empty text.
 */
#include "preview/config/CfgIdDisplay.h"

#include <string_view>

namespace vlconfig {

std::string FormatCfgIdForDisplay(const Cfg::Id& id, int mode)
{
    const std::string& text = id.str();
    if (text.empty())
        return {};
    if (id.invalid())
        return "<invalid>";

    std::string_view rest(text);
    if (mode == static_cast<int>(CfgIdDisplayMode::WithoutLast)) {
        const auto lastSlash = rest.rfind(Cfg::Id::CFG_ID_DELIM);
        // An id of one part has nothing left without its last, so the result is empty.
        rest = lastSlash == std::string_view::npos ? std::string_view{} : rest.substr(0, lastSlash);
    }

    std::string out;
    std::string previous;
    bool first = true;
    while (!rest.empty()) {
        const auto slash = rest.find(Cfg::Id::CFG_ID_DELIM);
        const std::string_view token = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (token.empty())
            continue;
        std::string name = Cfg::Id::parseToken(token).second;
        // Returns at the first part that isn't empty, so leading delimiters don't matter.
        if (mode == static_cast<int>(CfgIdDisplayMode::NodeName))
            return name;
        if (!first)
            out += ", ";
        // A name equal to the one before it becomes #. The real name is remembered, not the sign,
        // so x, x, x gives "x, #, #".
        out += (!first && name == previous) ? std::string("#") : name;
        previous = std::move(name);
        first = false;
    }
    return out;
}

} // namespace vlconfig
