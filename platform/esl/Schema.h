#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Table definitions of the storage-engine layer. A table has typed columns, one unique
// primary index and any number of secondary indexes; rows of a secondary index whose
// keys are equal follow the primary key. The definition is fixed once the table exists,
// except for adding a column with a default and creating or deleting an index.
namespace esl {

// The engine's column type numbers.
enum class ColumnType : int {
    Long = 4,        // 32-bit signed
    Text = 10,       // UTF-8 text, compared without regard to ASCII letter case, no NUL
    LongBinary = 11, // bytes, read and written whole; an empty value is stored as null
    LongLong = 15,   // 64-bit signed
};

// A column value for defaults: none, an integer or a text/bytes.
using DefaultValue = std::variant<std::monostate, std::int64_t, std::string>;

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::Text;
    // Largest value in bytes; 0 takes the type's maximum (Text 255, LongBinary 2147483647).
    // A longer value is refused, never truncated.
    std::uint32_t maxLength = 0;
    bool notNull = false;
    DefaultValue defaultValue;
};

struct IndexSegment {
    std::string column;
    bool descending = false;
};

struct IndexDef {
    std::string name;
    std::vector<IndexSegment> segments;
    bool primary = false; // implies unique
    bool unique = false;
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;
};

// Column handle of an open table: stable for the table's life (columns are only added).
using ColumnId = std::uint32_t;

struct ColumnInfo {
    ColumnId id = 0;
    ColumnDef def;
};

// The layer's limits for the column types.
inline constexpr std::uint32_t kMaxTextLength = 255;
inline constexpr std::uint32_t kMaxBinaryLength = 2147483647;

} // namespace esl
