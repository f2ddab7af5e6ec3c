#pragma once

#include <string>

namespace platform::console {

// The computer's name (gethostname) and the account name of the process (getpwuid of
// the real user), both lower-cased; "unknown" when one cannot be read. Read on the
// first call and kept.
const std::string& computerName();
const std::string& userName();

} // namespace platform::console
