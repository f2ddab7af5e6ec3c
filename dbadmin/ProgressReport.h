#pragma once

#include <string>

namespace dbadmin {

// The server ends a long operation that failed with a last progress message that
// begins with this text, then the end of the stream: without a look at the text the
// failure would pass for success.
inline constexpr const char* SERVER_OP_FAILED = "DB operation failed. ";

// Shows one progress message of a backup, restore or cleanup on the status line. A
// failure message is reported as an error ("Error accessing database", the server's
// text in the log) once per operation: true when it was one.
bool showProgress(const std::string& text, bool& failureReported);

} // namespace dbadmin
