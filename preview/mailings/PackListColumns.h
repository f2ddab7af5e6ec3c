#pragma once

// The columns of the all-mailings list.
enum PackListColumn : int {
    COL_SUBJECT = 0,
    COL_MAILING_ID = 1,
    COL_STATUS = 2,
    COL_PRINTED = 3,
    COL_PAGES = 4,
    COL_SUBMITTED = 5,
    COL_RECEIVED = 6,
    COL_COMMENT = 7,
    COL_USER = 8,
};

inline constexpr int PACK_LIST_COLUMN_COUNT = 9;

// Shared by the creation of the columns and the header set back after the search
// folder, which shows "Type" in that column.
inline constexpr const char* MAILING_ID_HEADER = "Mailing Id";
inline constexpr const char* SEARCH_TYPE_HEADER = "Type";

inline constexpr const char* PACK_LIST_HEADERS[PACK_LIST_COLUMN_COUNT] = {
    "Subject", MAILING_ID_HEADER, "Status", "Printed", "Pages", "Submitted", "Received", "Comment", "User"};

// The list's default order: one key, "Printed", newest first.
inline constexpr int DEFAULT_SORT_COLUMN = COL_PRINTED;
inline constexpr bool DEFAULT_SORT_DESCENDING = true;
