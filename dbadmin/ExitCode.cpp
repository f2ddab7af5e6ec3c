/*
 * Turns logical exit codes into process ones: 300 becomes 125, -100 becomes 156.
 */
#include "dbadmin/ExitCode.h"

#include <algorithm>

namespace dbadmin {

namespace {
constexpr int MAX_ERROR_EXIT = 125;
}

int processExitCode(int logical)
{
    if (logical >= 0)
        return std::min(logical, MAX_ERROR_EXIT);
    return logical & 0xFF;
}

} // namespace dbadmin
