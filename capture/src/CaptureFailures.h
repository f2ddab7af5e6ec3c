#pragma once
// Why a capture failed, for the program that loaded the library: the print queue's backend
// opens a pipe for the job it runs and names its write end in VL_CAPTURE_FAILURE_FD, so that
// the reason (no user configuration, the service unreachable, ...) reaches the print
// server's job state. Without the variable nothing is written anywhere but the log.

#include <string_view>

namespace capture {

// Writes the text as one line to that descriptor; never fails its caller.
void reportFailure(std::string_view text) noexcept;

} // namespace capture
