/*
 * Turns table, column and index definitions into SQL and records them in two catalog tables, from
 * which they are read back. Changes run the same way: check the definition, execute the DDL, then
 * insert or delete the catalog row. load rebuilds a TableInfo from the rows and has resolve work
 * out each index's full key, which is derived and not stored. Nothing here begins a transaction,
 * so the caller needs one around a change to keep schema and catalog in step, and has to load the
 * table again afterwards.
 */
#include "platform/esl/Catalog.h"

#include "platform/esl/Error.h"

#include <algorithm>

namespace esl::catalog {
namespace {

// Names become SQL identifiers; keeping them to a plain alphabet means no quoting trick
// and no clash with SQLite's or the layer's own tables.
void checkName(const std::string& name, const char* what)
{
    // Besides quotes, the alphabet shuts out the colon that joins table and index into an SQL
    // name, and the comma and signs that mark the segments of a stored key.
    bool ok = !name.empty() && name.size() <= 64;
    for (char c : name)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    // The prefixes are compared in lower case because SQLite matches identifiers without regard to
    // ASCII case: "ESL_x" is refused like "esl_x".
    auto lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!ok || lower.rfind("sqlite_", 0) == 0 || lower.rfind("esl_", 0) == 0)
        throw Error(err::InvalidParameter, std::string("Invalid ") + what + " name \"" + name + "\"");
}

std::string sqlType(const ColumnDef& c)
{
    switch (c.type) {
    case ColumnType::Text:
        // The collation is part of the column, so indexes on it sort by NOCASE as well; the
        // cursor's own text comparison has to agree with that order.
        return "TEXT COLLATE NOCASE";
    case ColumnType::Long:
    case ColumnType::LongLong:
        return "INTEGER";
    case ColumnType::LongBinary:
        return "BLOB";
    }
    throw Error(err::InvalidParameter, "Unknown column type of \"" + c.name + "\"");
}

std::string sqlLiteral(const DefaultValue& v)
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&v)) {
        // DDL takes no bound parameters, so the text is written into the statement with its quotes
        // doubled: it's becomes 'it''s'.
        std::string out = "'";
        for (char c : *s)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }
    return "NULL";
}

std::string columnSql(const ColumnDef& c)
{
    std::string sql = quote(c.name) + " " + sqlType(c);
    if (c.notNull)
        sql += " NOT NULL";
    if (!std::holds_alternative<std::monostate>(c.defaultValue))
        sql += " DEFAULT " + sqlLiteral(c.defaultValue);
    return sql;
}

ColumnDef normalised(ColumnDef c)
{
    checkName(c.name, "column");
    // Lengths are clamped, not refused: a Long given as 100 becomes 4, and 0 stands for the type's
    // maximum. A smaller length other than 0 is kept.
    std::uint32_t max = c.type == ColumnType::Text ? kMaxTextLength
                      : c.type == ColumnType::LongBinary ? kMaxBinaryLength
                      : c.type == ColumnType::Long ? 4u : 8u;
    if (c.maxLength == 0 || c.maxLength > max)
        c.maxLength = max;
    // Called only for its exception: the chain above gives an unknown type 8 without complaint.
    sqlType(c);
    return c;
}

std::string keyText(const IndexDef& def)
{
    std::string text;
    for (const auto& s : def.segments)
        text += (text.empty() ? "" : ",") + std::string(s.descending ? "-" : "+") + s.column;
    return text;
}

// Reverses keyText: "+name,-id" gives name ascending, then id descending. A segment needs a sign
// and at least one character; an empty key gives an index without segments.
IndexDef parseKey(const std::string& name, const std::string& key, bool primary, bool unique)
{
    IndexDef def{name, {}, primary, unique};
    std::size_t start = 0;
    while (start < key.size()) {
        std::size_t end = key.find(',', start);
        if (end == std::string::npos)
            end = key.size();
        std::string seg = key.substr(start, end - start);
        if (seg.size() < 2 || (seg[0] != '+' && seg[0] != '-'))
            throw Error(err::DatabaseCorrupted, "Malformed index key \"" + key + "\" in the catalog");
        def.segments.push_back({seg.substr(1), seg[0] == '-'});
        start = end + 1;
    }
    return def;
}

// Builds the full key of every index once the table's columns and primary are known.
void resolve(TableInfo& t)
{
    for (std::size_t i = 0; i < t.indexes.size(); ++i)
        if (t.indexes[i].def.primary)
            t.primary = static_cast<int>(i);
    for (auto& idx : t.indexes) {
        // createIndex resolves a table whose indexes were resolved before; without the clear their
        // segments would be appended a second time.
        idx.fullKey.clear();
        idx.sqlName = t.name + ":" + idx.def.name;
        for (const auto& s : idx.def.segments) {
            int col = t.findColumn(s.column);
            if (col < 0)
                throw Error(err::ColumnNotFound, "Index \"" + idx.def.name + "\" names an unknown column \"" + s.column + "\"");
            idx.fullKey.push_back({col, s.descending});
        }
        // These get no tiebreak: their own segments are the full key, which the cursor's seek
        // relies on to recognise a lookup of a single row.
        if (idx.def.primary || idx.def.unique)
            continue;
        if (t.primary < 0) {
            idx.fullKey.push_back({-1, false});
            continue;
        }
        for (const auto& s : t.indexes[static_cast<std::size_t>(t.primary)].def.segments) {
            int col = t.findColumn(s.column);
            // With a primary on (a, b), an index on b gets the key (b, a): b is not repeated. The
            // added columns are ascending even where the primary has them descending.
            bool present = std::any_of(idx.fullKey.begin(), idx.fullKey.end(), [&](const KeySegment& k) { return k.column == col; });
            if (!present)
                idx.fullKey.push_back({col, false});
        }
    }
}

std::string indexSql(const TableInfo& t, const IndexInfo& idx)
{
    // The tiebreak columns go into the SQL index too, so that the cursor can order by the full key
    // straight from the index.
    std::string sql = std::string("CREATE ") + (idx.def.primary || idx.def.unique ? "UNIQUE " : "") + "INDEX " + quote(idx.sqlName) + " ON " +
                      quote(t.name) + "(";
    bool first = true;
    for (const auto& k : idx.fullKey) {
        if (k.column < 0)
            continue; // SQLite appends the rowid to every index by itself
        sql += (first ? "" : ", ") + quote(t.columns[static_cast<std::size_t>(k.column)].name) + (k.descending ? " DESC" : "");
        first = false;
    }
    return sql + ")";
}

void insertIndexRow(sql::Connection& conn, const std::string& table, const IndexDef& def)
{
    auto& st = conn.cached("INSERT INTO esl_index(tbl, name, key, is_primary, is_unique) VALUES(?1, ?2, ?3, ?4, ?5)");
    st.bindText(1, table);
    st.bindText(2, def.name);
    st.bindText(3, keyText(def));
    st.bindInt(4, def.primary ? 1 : 0);
    // A primary index is recorded as unique as well, so it comes back from load with both flags
    // set.
    st.bindInt(5, def.primary || def.unique ? 1 : 0);
    st.run();
}

void insertColumnRow(sql::Connection& conn, const std::string& table, std::size_t position, const ColumnDef& c)
{
    auto& st = conn.cached("INSERT INTO esl_column(tbl, name, position, type, max_length, not_null) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    st.bindText(1, table);
    st.bindText(2, c.name);
    // load sorts by position, and a column's place in that order is its id. The type is stored as
    // the enum's number, so those numbers must not change while files that hold them exist.
    st.bindInt(3, static_cast<std::int64_t>(position));
    st.bindInt(4, static_cast<int>(c.type));
    st.bindInt(5, c.maxLength);
    st.bindInt(6, c.notNull ? 1 : 0);
    st.run();
}

IndexInfo checkedIndex(const TableInfo& t, const IndexDef& def)
{
    checkName(def.name, "index");
    if (def.segments.empty())
        throw Error(err::InvalidParameter, "Index \"" + def.name + "\" has no key segment");
    if (t.findIndex(def.name) >= 0)
        throw Error(err::IndexDuplicate, "Index \"" + def.name + "\" already exists on table \"" + t.name + "\"");
    if (def.primary && t.primary >= 0)
        throw Error(err::InvalidParameter, "Table \"" + t.name + "\" already has a primary index");
    for (const auto& s : def.segments) {
        int col = t.findColumn(s.column);
        if (col < 0)
            throw Error(err::ColumnNotFound, "Index \"" + def.name + "\" names an unknown column \"" + s.column + "\"");
        if (t.columns[static_cast<std::size_t>(col)].type == ColumnType::LongBinary)
            throw Error(err::InvalidParameter, "Column \"" + s.column + "\" of a long value type cannot be indexed");
    }
    return IndexInfo{def, {}, {}};
}

} // namespace

int TableInfo::findColumn(const std::string& n) const
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == n)
            return static_cast<int>(i);
    return -1;
}

int TableInfo::findIndex(const std::string& n) const
{
    for (std::size_t i = 0; i < indexes.size(); ++i)
        if (indexes[i].def.name == n)
            return static_cast<int>(i);
    return -1;
}

std::string quote(const std::string& identifier) { return "\"" + identifier + "\""; }

void create(sql::Connection& conn)
{
    conn.exec("CREATE TABLE IF NOT EXISTS esl_column(tbl TEXT NOT NULL, name TEXT NOT NULL, position INTEGER NOT NULL, "
              "type INTEGER NOT NULL, max_length INTEGER NOT NULL, not_null INTEGER NOT NULL, PRIMARY KEY(tbl, name))");
    conn.exec("CREATE TABLE IF NOT EXISTS esl_index(tbl TEXT NOT NULL, name TEXT NOT NULL, key TEXT NOT NULL, "
              "is_primary INTEGER NOT NULL, is_unique INTEGER NOT NULL, PRIMARY KEY(tbl, name))");
}

bool exists(sql::Connection& conn, const std::string& table)
{
    // One column row proves the table, since createTable refuses a definition without columns. The
    // reset ends the read that a found row leaves open.
    auto& st = conn.cached("SELECT 1 FROM esl_column WHERE tbl = ?1 LIMIT 1");
    st.bindText(1, table);
    bool found = st.step();
    st.reset();
    return found;
}

TableInfo load(sql::Connection& conn, const std::string& table)
{
    TableInfo t;
    t.name = table;
    auto& cols = conn.cached("SELECT name, type, max_length, not_null FROM esl_column WHERE tbl = ?1 ORDER BY position");
    cols.bindText(1, table);
    while (cols.step()) {
        // The catalog rows hold no default value, so a loaded column has none, whatever it was
        // created with.
        ColumnDef c;
        c.name = cols.getText(0);
        c.type = static_cast<ColumnType>(cols.getInt(1));
        c.maxLength = static_cast<std::uint32_t>(cols.getInt(2));
        c.notNull = cols.getInt(3) != 0;
        t.columns.push_back(std::move(c));
    }
    cols.reset();
    if (t.columns.empty())
        throw Error(err::ObjectNotFound, "Table \"" + table + "\" does not exist");
    auto& idx = conn.cached("SELECT name, key, is_primary, is_unique FROM esl_index WHERE tbl = ?1 ORDER BY rowid");
    idx.bindText(1, table);
    while (idx.step())
        t.indexes.push_back(IndexInfo{parseKey(idx.getText(0), idx.getText(1), idx.getInt(2) != 0, idx.getInt(3) != 0), {}, {}});
    idx.reset();
    resolve(t);
    return t;
}

void createTable(sql::Connection& conn, const TableDef& def)
{
    checkName(def.name, "table");
    if (def.columns.empty())
        throw Error(err::InvalidParameter, "Table \"" + def.name + "\" has no column");
    if (exists(conn, def.name))
        throw Error(err::TableDuplicate, "Table \"" + def.name + "\" already exists");
    TableInfo t;
    t.name = def.name;
    std::string sql = "CREATE TABLE " + quote(def.name) + "(";
    for (const auto& c : def.columns) {
        if (t.findColumn(c.name) >= 0)
            throw Error(err::ColumnDuplicate, "Column \"" + c.name + "\" appears twice in table \"" + def.name + "\"");
        // Appended one by one, so the duplicate test above sees the columns before this one and
        // the comma appears from the second on.
        t.columns.push_back(normalised(c));
        sql += (t.columns.size() > 1 ? ", " : "") + columnSql(t.columns.back());
    }
    conn.exec(sql + ")");
    for (std::size_t i = 0; i < t.columns.size(); ++i)
        insertColumnRow(conn, t.name, i, t.columns[i]);
    // The primary index first, so that secondary indexes can take their tiebreak from it.
    std::vector<IndexDef> ordered = def.indexes;
    // The partition is stable, so the other indexes keep the order given.
    std::stable_partition(ordered.begin(), ordered.end(), [](const IndexDef& d) { return d.primary; });
    // The reload after each index lets the next one see it, both for the duplicate check and for
    // the primary's columns in its tiebreak.
    for (const auto& d : ordered)
        createIndex(conn, t, d), t = load(conn, t.name);
}

void addColumn(sql::Connection& conn, const TableInfo& table, const ColumnDef& column)
{
    if (table.findColumn(column.name) >= 0)
        throw Error(err::ColumnDuplicate, "Column \"" + column.name + "\" already exists in table \"" + table.name + "\"");
    ColumnDef c = normalised(column);
    // SQLite refuses to add a NOT NULL column whose default is NULL, as existing rows would have
    // no value; the check gives that case its own error.
    if (c.notNull && std::holds_alternative<std::monostate>(c.defaultValue))
        throw Error(err::NullInvalid, "A column added to an existing table must have a default: \"" + c.name + "\"");
    conn.exec("ALTER TABLE " + quote(table.name) + " ADD COLUMN " + columnSql(c));
    // The new position is the column count, so table has to be current: an outdated copy would
    // hand out a position already in use.
    insertColumnRow(conn, table.name, table.columns.size(), c);
}

void createIndex(sql::Connection& conn, const TableInfo& table, const IndexDef& index)
{
    // Works on a copy: the caller's table stays without the new index until it is loaded again.
    // The new entry goes last, where indexSql picks it up through back().
    TableInfo t = table;
    t.indexes.push_back(checkedIndex(table, index));
    resolve(t);
    conn.exec(indexSql(t, t.indexes.back()));
    insertIndexRow(conn, t.name, index);
}

void deleteIndex(sql::Connection& conn, const TableInfo& table, const std::string& index)
{
    int i = table.findIndex(index);
    if (i < 0)
        throw Error(err::IndexNotFound, "Index \"" + index + "\" does not exist on table \"" + table.name + "\"");
    const auto& idx = table.indexes[static_cast<std::size_t>(i)];
    // Other indexes take their tiebreak from the primary's columns, so their full keys would
    // change if it went.
    if (idx.def.primary)
        throw Error(err::InvalidOperation, "The primary index of table \"" + table.name + "\" cannot be deleted");
    conn.exec("DROP INDEX " + quote(idx.sqlName));
    auto& st = conn.cached("DELETE FROM esl_index WHERE tbl = ?1 AND name = ?2");
    st.bindText(1, table.name);
    st.bindText(2, index);
    st.run();
}

} // namespace esl::catalog
