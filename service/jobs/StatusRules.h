#pragma once

// The pure rules of the mailing status check: what a status code from the operator does
// to a mailing, the texts of the late-mailing warning and of the next check's time.
#include <cstdint>
#include <cstddef>
#include <string>

namespace VLSvc {

// What the operator's status code does to the mailing's record.
struct StatusCodeAction {
    enum Kind {
        Record,         // write the code, the folder (when set), the status text and received time
        RecordTextOnly, // write the status text and received time; status and folder unchanged
        Unknown,        // the server does not know the mailing: nothing is written
        Wrong,          // not a code of the operator: logged, nothing is written
    };
    Kind kind = Wrong;
    // The folder the mailing moves to (Record only).
    std::string folder;
};

StatusCodeAction statusCodeAction(std::int64_t code);

// The body of the mail about late mailings of one owner; empty when both counts are 0.
std::string lateWarningText(std::size_t lateUploads, std::size_t lateLodgements);

// Seconds since 1970 in the log's form of a time, UTC: "2024-Jan-05 13:00:00".
std::string statusTimeText(std::int64_t secondsSince1970);

} // namespace VLSvc
