#pragma once

#include <string>

namespace dbadmin {

// The server ends a long operation that failed with a last progress message that
// begins with this text, then the end of the stream: without a look at the text the
// failure would pass for success.
inline constexpr const char* SERVER_OP_FAILED = "DB operation failed. ";

// The failures of one long operation (backup, restore, cleanup) on one database: each
// is reported as the red "Error accessing database" with its reason, but an operation
// counts one error however many ways its failure arrives.
class OpFailure {
public:
    // A new operation starts.
    void reset() { reported_ = false; }
    // The operation failed with this reason.
    void report(const std::string& reason);

private:
    bool reported_ = false;
};

// Shows a progress text on the status line, or reports it when it tells of a failure.
void showProgressText(const std::string& text, OpFailure& failure);

// Takes one progress message of the command: its text goes to showProgressText; true
// at the end marker, when the operation is over.
template <class ProgressCmd>
bool progressEnded(ProgressCmd& cmd, OpFailure& failure)
{
    const auto [percent, text] = cmd.curProgress();
    if (percent < 0)
        return true;
    showProgressText(text, failure);
    return false;
}

} // namespace dbadmin
