/*
 * Decides whether a key may be used by a set-part command, with the plain text tests first and the
 * node id last. The id must also come back unchanged from a round trip through Cfg::Id, so a
 * second spelling of a node is refused.
 */
#include "service/core/SetPartKey.h"

#include "servicelib/cfg/CfgId.h"
#include "shared/foundation/JsonUtf8.h"

#include <algorithm>
#include <string_view>

namespace VLSvc {

namespace {

bool isTokenOfStoredId(std::string_view token)
{
    const bool typed = token.starts_with(Cfg::Id::USER_PREFIX) || token.starts_with(Cfg::Id::ORG_OU_PREFIX) ||
                       token.starts_with(Cfg::Id::ACCOUNT_PREFIX);
    if (!typed)
        return false;
    // The prefixes are two characters long, so "u=" alone leaves an empty name and fails.
    const std::string_view name = token.substr(2);
    return !name.empty() && name != "." && name != ".." && Cfg::Id::isValidTokenName(name);
}

bool isStoredNodeId(const std::string& text)
{
    if (text.empty())
        return true;  // the global root
    const Cfg::Id id(text, false);
    std::vector<std::string> tokens = id.tokens();
    // A trailing '/' puts the node under the global root (u=joe/).
    if (tokens.size() > 1 && tokens.back().empty()) {
        tokens.pop_back();
        if (id.accountLevelOrBelow())
            return false;  // a node under an account never hangs under the global root too
    }
    return std::all_of(tokens.begin(), tokens.end(), [](const std::string& t) { return isTokenOfStoredId(t); }) &&
           Cfg::Id(text, true).str() == text;
}

} // namespace

bool isSetPartKeyFor(const CfgPartKey& key, const std::string& partName)
{
    const std::string& text = key.str();
    // The length test keeps the index in range; "app/" passes it for part "app" and leaves the
    // empty id.
    if (text.size() > MAX_SET_PART_KEY_LENGTH || text.size() <= partName.size() || !text.starts_with(partName) ||
        text[partName.size()] != Cfg::Id::CFG_ID_DELIM)
        return false;
    if (json::ensureValidUtf8(text) != text)
        return false;
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count
    // as control characters.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return false;
    return isStoredNodeId(text.substr(partName.size() + 1));
}

} // namespace VLSvc
