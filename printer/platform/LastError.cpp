/*
 * Keeps one error code per thread, so a failure on one thread never changes what another reads,
 * and translates errno values into those codes.
 */
#include "LastError.h"

#include <cerrno>

namespace prn {

namespace {
thread_local std::uint32_t lastError = ERROR_SUCCESS;
}

std::uint32_t getLastError() noexcept { return lastError; }

void setLastError(std::uint32_t code) noexcept { lastError = code; }

std::uint32_t errorFromErrno(int err) noexcept
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ETIMEDOUT: return WAIT_TIMEOUT;
    case EPIPE: return ERROR_NO_DATA;
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // Values without a case, ENXIO or ENOSPC for example, merge here, so the code alone no longer
    // tells them apart.
    default: return ERROR_INVALID_DATA;
    }
}

} // namespace prn
