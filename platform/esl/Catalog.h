#pragma once

#include "platform/esl/Schema.h"
#include "platform/esl/Sqlite.h"

#include <string>
#include <vector>

// The layer's own record of each table's definition, kept in two catalog tables of the
// database file beside SQLite's schema (column types and lengths, index key order and
// flags: what SQLite itself does not keep). Private to the layer.
namespace esl::catalog {

// Segment of an index's full key; column -1 is SQLite's rowid.
struct KeySegment {
    int column = -1;
    bool descending = false;
};

struct IndexInfo {
    IndexDef def;
    // The index's own segments followed by the tiebreak (the primary key's columns not
    // already in it, or the rowid when the table has no primary index): a total order.
    std::vector<KeySegment> fullKey;
    std::string sqlName;
};

struct TableInfo {
    std::string name;
    std::vector<ColumnDef> columns; // position = ColumnId
    std::vector<IndexInfo> indexes;
    int primary = -1;               // position in indexes, -1 when none

    int findColumn(const std::string& name) const;
    int findIndex(const std::string& name) const;
};

std::string quote(const std::string& identifier);

// Creates the catalog tables in a new database file.
void create(sql::Connection& conn);
// Throws ObjectNotFound when the table does not exist.
TableInfo load(sql::Connection& conn, const std::string& table);
bool exists(sql::Connection& conn, const std::string& table);

void createTable(sql::Connection& conn, const TableDef& def);
void addColumn(sql::Connection& conn, const TableInfo& table, const ColumnDef& column);
void createIndex(sql::Connection& conn, const TableInfo& table, const IndexDef& index);
void deleteIndex(sql::Connection& conn, const TableInfo& table, const std::string& index);

} // namespace esl::catalog
