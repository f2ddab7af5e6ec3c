#pragma once

namespace dbadmin {

// The tool's logical exit codes besides the error count of a normal run.
enum LogicalExit : int {
    USAGE_ERROR = -1,
    FATAL_ERROR = -2,
    UNKNOWN_ERROR = -3,
    INIT_FAILED = -100,
};

// The code the process ends with for a logical code (which the log keeps): a process
// keeps only 8 bits, so 256 errors would end as 0, a failure passed off as success.
// Error counts stop at 125 (126 and up mean "cannot run" and signals to a shell); the
// negative codes become their 8-bit forms.
int processExitCode(int logical);

} // namespace dbadmin
