#pragma once

#include <cstdint>

namespace prn {

// The error codes the printing components log and compare, with their system values, so
// that logged numbers read the same as on the platform the components were written for.
enum ErrorCode : std::uint32_t {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_NO_DATA = 232,
    WAIT_TIMEOUT = 258,
    ERROR_TOO_MANY_POSTS = 298,
};

// The calling thread's last error, as each failing call of this layer leaves it.
std::uint32_t getLastError() noexcept;
void setLastError(std::uint32_t code) noexcept;

// The error code closest to an errno value, for calls that fail in the C library.
std::uint32_t errorFromErrno(int err) noexcept;

} // namespace prn
