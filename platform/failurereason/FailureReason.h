#pragma once
// Why a job's capture failed, for the program that loaded the print processor and the capture
// library: the print queue's backend opens a pipe for the job it runs and names its write end
// in VL_CAPTURE_FAILURE_FD, so that the reason (no user configuration, the service
// unreachable, a page too large, ...) reaches the print server's job state. Without the
// variable nothing is written anywhere but the logs.

#include <string_view>

namespace platform {

// Writes the text as one line to that descriptor; never fails its caller.
void reportFailureReason(std::string_view text) noexcept;

} // namespace platform
