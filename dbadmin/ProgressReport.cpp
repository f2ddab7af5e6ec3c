#include "dbadmin/ProgressReport.h"

#include "dbadmin/Console.h"

namespace dbadmin {

bool showProgress(const std::string& text, bool& failureReported)
{
    if (text.rfind(SERVER_OP_FAILED, 0) != 0) {
        showStatus(text);
        return false;
    }
    if (!failureReported)
        reportMsg("Error accessing database", text, true, true);
    failureReported = true;
    return true;
}

} // namespace dbadmin
