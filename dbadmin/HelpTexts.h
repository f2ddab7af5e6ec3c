#pragma once

#include <string>

namespace dbadmin {

// The general usage, written when no executable option was given or help named no
// known option.
std::string generalUsage();
// The help text of one main option (by id), without the line end that follows it.
std::string optionHelp(int optionId);

} // namespace dbadmin
