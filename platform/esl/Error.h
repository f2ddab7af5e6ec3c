#pragma once

#include <stdexcept>
#include <string>

// Errors of the storage-engine layer. Every failure is an esl::Error carrying one of the
// engine's public numeric codes, so callers that decide by number (retry on a conflict,
// stop a walk at the end of a range) work unchanged on top of this layer.
namespace esl {

namespace err {
// Warnings (positive) are returned, never thrown.
inline constexpr int Success = 0;
inline constexpr int WrnDatabaseAttached = 1007;
inline constexpr int WrnSeekNotEqual = 1039;

inline constexpr int InternalError = -107;
inline constexpr int BadLogVersion = -514;  // a backup set this layer did not write
inline constexpr int InvalidParameter = -1003;
inline constexpr int OutOfMemory = -1011;
inline constexpr int DiskIO = -1022;
inline constexpr int FileAccessDenied = -1032;
inline constexpr int NotInTransaction = -1054;
inline constexpr int OutOfSessions = -1101;
inline constexpr int WriteConflict = -1102;
inline constexpr int TransTooDeep = -1103;
inline constexpr int WriteConflictPrimaryIndex = -1105;
inline constexpr int RollbackRequired = -1109;
inline constexpr int DatabaseDuplicate = -1201;
inline constexpr int DatabaseInUse = -1202;
inline constexpr int DatabaseCorrupted = -1206;
inline constexpr int TooManyInstances = -1214;
inline constexpr int TableLocked = -1302;
inline constexpr int TableDuplicate = -1303;
inline constexpr int TableInUse = -1304;
inline constexpr int ObjectNotFound = -1305;
inline constexpr int TooManyOpenTablesAndCleanupTimedOut = -1313;
inline constexpr int IndexDuplicate = -1403;
inline constexpr int IndexNotFound = -1404;
inline constexpr int NullInvalid = -1504;
inline constexpr int ColumnTooBig = -1506;
inline constexpr int ColumnNotFound = -1507;
inline constexpr int ColumnDuplicate = -1508;
inline constexpr int RecordNotFound = -1601;
inline constexpr int NoCurrentRecord = -1603;
inline constexpr int RecordPrimaryChanged = -1604;
inline constexpr int KeyDuplicate = -1605;
inline constexpr int AlreadyPrepared = -1607;
inline constexpr int KeyNotMade = -1608;
inline constexpr int UpdateNotPrepared = -1609;
inline constexpr int DataHasChanged = -1611;
inline constexpr int DiskFull = -1808;
inline constexpr int FileNotFound = -1811;
inline constexpr int InvalidOperation = -1906;
} // namespace err

// what() is "<text> (engine error <code>)"; code() is the number alone.
class Error : public std::runtime_error {
public:
    Error(int code, const std::string& text);
    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace esl
