/*
 * Turns a numeric status code into an action on a mailing's record, and builds the late-mailing
 * text and a readable UTC time. The functions don't call one another and keep no state between
 * calls, so their order doesn't matter.
 */
#include "service/jobs/StatusRules.h"

#include <ctime>
#include <sstream>

namespace VLSvc {

namespace {

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

} // namespace

StatusCodeAction statusCodeAction(std::int64_t code)
{
    // The single codes are tested first because the range 0 to 20 further down contains them: 7
    // ends here as "final", while 8 falls through to "submit".
    if (code == 2)
        return {StatusCodeAction::Record, "upload"};
    if (code == 7 || code == 11)
        return {StatusCodeAction::Record, "final"};
    if (code == 10)
        return {StatusCodeAction::Unknown, ""};
    if ((code >= 0 && code <= 20))
        return {StatusCodeAction::Record, "submit"};
    if (code >= 21 && code <= 99)
        return {StatusCodeAction::RecordTextOnly, ""};
    return {StatusCodeAction::Wrong, ""};
}

std::string lateWarningText(std::size_t lateUploads, std::size_t lateLodgements)
{
    if (lateUploads == 0 && lateLodgements == 0)
        return "";
    std::ostringstream text;
    text << "Mailing status check found ";
    if (lateUploads > 0)
        text << lateUploads << " late upload ";
    if (lateUploads > 0 && lateLodgements > 0)
        text << "and ";
    if (lateLodgements > 0)
        text << lateLodgements << " late lodgement ";
    // One late upload plus one late lodgement makes two mailings, so both counts being set means
    // plural even when each is 1.
    const bool plural = lateUploads > 1 || lateLodgements > 1 || (lateUploads > 0 && lateLodgements > 0);
    text << (plural ? " mailings. Call customer service if problem persists."
                    : " mailing. Call customer service if problem persists.");
    return text.str();
}

std::string statusTimeText(std::int64_t secondsSince1970)
{
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm parts{};
    // gmtime_r fills the caller's own struct, so concurrent calls share no buffer. tm_year counts
    // from 1900, while tm_mon starts at 0 and indexes MONTHS directly.
    gmtime_r(&time, &parts);
    return std::to_string(parts.tm_year + 1900) + "-" + MONTHS[parts.tm_mon] + "-" + twoDigits(parts.tm_mday) + " " +
           twoDigits(parts.tm_hour) + ":" + twoDigits(parts.tm_min) + ":" + twoDigits(parts.tm_sec);
}

} // namespace VLSvc
