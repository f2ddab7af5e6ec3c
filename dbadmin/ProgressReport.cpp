/*
 * Sorts progress texts into status updates and failures, reporting one failure until reset() is
 * called.
 */
#include "dbadmin/ProgressReport.h"

#include "dbadmin/Console.h"

namespace dbadmin {

void OpFailure::report(const std::string& reason)
{
    if (!reported_)
        reportMsg("Error accessing database. " + reason, {}, true, true);
    reported_ = true;
}

void showProgressText(const std::string& text, OpFailure& failure)
{
    // Matches at the start of the text alone.
    if (text.rfind(SERVER_OP_FAILED, 0) == 0)
        failure.report(text);
    else
        showStatus(text);
}

} // namespace dbadmin
