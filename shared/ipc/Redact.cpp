#include "shared/ipc/Redact.h"

#include "shared/foundation/SecretMembers.h"

#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace Ipc {
namespace {

// Returns the value itself when nothing in it needs hiding, else a redacted copy
// (the containers copy themselves on change, so the caller's body stays intact).
// enclosing: the name of the member that holds value ("" at the top and in arrays).
json::Value redact(const json::Value& value, std::string_view enclosing)
{
    if (value.isObject()) {
        std::vector<std::pair<std::string, json::Value>> changes;
        const bool besideRegCode = value.asObject().hasField(std::string(secrets::REG_CODE_MEMBER));
        for (const auto& [key, member] : value.asObject()) {
            if (secrets::isSecretMember(key, enclosing) || (besideRegCode && secrets::isSecretBesideRegCode(key))) {
                changes.emplace_back(key, json::Value("***"));
            } else {
                json::Value hidden = redact(member, key);
                if (!hidden.isSameVal(member))
                    changes.emplace_back(key, std::move(hidden));
            }
        }
        if (changes.empty())
            return value;
        json::Object copy = value.asObject();
        for (const auto& [key, member] : changes)
            copy.setAt(key, member);
        return json::Value(copy);
    }
    if (value.isArray()) {
        json::Array copy = value.asArray();
        bool changed = false;
        for (std::uint64_t i = 0; i < copy.size(); ++i) {
            const json::Value element = value.asArray()[i];
            json::Value hidden = redact(element, "");
            if (!hidden.isSameVal(element)) {
                copy.setAt(i, hidden);
                changed = true;
            }
        }
        return changed ? json::Value(std::move(copy)) : value;
    }
    return value;
}

} // namespace

std::string redactedPrefix(const json::Object& body, std::size_t maxBytes)
{
    std::ostringstream os;
    // A trace line must not fail the command: text the writer refuses is left out.
    os << json::setIgnoreOutErrs;
    os << redact(body, "").asObject();
    std::string text = std::move(os).str();
    if (text.size() > maxBytes)
        text.resize(maxBytes);
    return text;
}

} // namespace Ipc
