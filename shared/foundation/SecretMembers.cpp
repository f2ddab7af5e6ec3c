/*
 * Decides by name alone: codes and key material must match exactly, while "pass" and "token" count
 * anywhere in any case, so "userPassword" is secret and "CODE" is not.
 */
#include "shared/foundation/SecretMembers.h"

#include <algorithm>
#include <cctype>

namespace secrets {

namespace {

// part: lower-case letters.
bool holds(std::string_view name, std::string_view part)
{
    return std::search(name.begin(), name.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }) != name.end();
}

} // namespace

bool isSecretCode(std::string_view name) { return name == REG_CODE_MEMBER || name == "code"; }

bool isSecretBesideRegCode(std::string_view name) { return name == "email"; }

bool isSecretMember(std::string_view name, std::string_view enclosing)
{
    // Has to come before isSecretCode, which says true for "code" in any object.
    if (name == "code")
        return enclosing != "error";
    return name == "key_data" || isSecretCode(name) || holds(name, "pass") || holds(name, "token");
}

} // namespace secrets
