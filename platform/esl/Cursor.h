#pragma once

#include "platform/esl/Schema.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace esl {

class Session;
class Database;
namespace catalog {
struct TableInfo;
struct IndexInfo;
}
namespace sql {
class Connection;
class Statement;
}

using Bytes = std::vector<std::uint8_t>;

// How the last segment of a search key is matched.
enum class KeyLimit {
    None,               // the key as given
    FullColumnStart,    // before every row whose given segments equal the key
    FullColumnEnd,      // after every row whose given segments equal the key
    PartialColumnStart, // before every row whose last given text segment begins with the key's
    PartialColumnEnd,   // after every row whose last given text segment begins with the key's
};

// A search key: values for the leading segments of the current index, in order.
class Key {
public:
    Key& text(std::string_view value);
    Key& integer(std::int64_t value);
    Key& limit(KeyLimit limit);

    struct Segment {
        bool isText = false;
        std::int64_t integer = 0;
        std::string text;
    };
    const std::vector<Segment>& segments() const { return segments_; }
    KeyLimit limitKind() const { return limit_; }

private:
    std::vector<Segment> segments_;
    KeyLimit limit_ = KeyLimit::None;
};

enum class SeekOp { EQ, GE };
// The engine's results: Found, the warning "not equal" for a GE seek that landed on a row
// whose key differs, RecordNotFound.
enum class SeekResult : int { Found = 0, NotEqual = 1039, NotFound = -1601 };
enum class UpdateKind { Insert, Replace };

// A cursor on one table of a session: a current index, a position, an optional upper
// range, and a pending insert or replace. It reads in key order in small batches (keyset
// queries on the current index), so moving costs one query per batch, and it notices
// commits and its own session's writes and reads again from its position. Belongs to its
// session's thread; must not outlive the session. Move-only.
class Cursor {
public:
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) = delete;
    ~Cursor();

    const std::string& tableName() const;
    // ColumnNotFound when the table has no such column.
    ColumnId columnId(const std::string& name) const;
    std::optional<ColumnInfo> findColumn(const std::string& name) const;
    bool hasIndex(const std::string& name) const;

    // Selects an index by name ("" = the primary index); IndexNotFound when missing.
    // The cursor then stands before the first row, without a range.
    void setCurrentIndex(const std::string& name);

    // Move to the first row of the index / the next row (within the range). False when
    // there is none; the cursor then stands on no row.
    bool moveFirst();
    bool moveNext();
    bool isOnRow() const { return onRow_; }

    // Seeks on the current index. On NotFound the cursor stands on no row.
    SeekResult seek(const Key& key, SeekOp op);
    // Limits later moves to rows up to key (inclusive: rows equal to it included). False
    // when the current row already lies beyond it (the cursor then stands on no row).
    bool setUpperRange(const Key& key, bool inclusive);
    // Removes the range; nothing happens when none is set.
    void removeRange();

    // Column values of the current row (NoCurrentRecord without one); null reads as
    // nullopt, and an absent long value as empty bytes.
    std::optional<std::string> retrieveText(ColumnId column);
    std::optional<std::int32_t> retrieveLong(ColumnId column);
    std::optional<std::int64_t> retrieveLongLong(ColumnId column);
    Bytes retrieveBinary(ColumnId column);
    // The same values without a copy: the bytes inside the cursor, valid until the next
    // call on it. A null value reads as an empty view.
    std::string_view retrieveTextView(ColumnId column);
    std::string_view retrieveBinaryView(ColumnId column);
    // Size in bytes of the value (0 for null).
    std::uint64_t retrieveSize(ColumnId column);

    // Insert a new row or replace the current one: prepare, set columns, update.
    // AlreadyPrepared when an update is pending; UpdateNotPrepared when setting without one.
    void prepareUpdate(UpdateKind kind);
    void cancelUpdate();
    // ColumnTooBig for a value longer than the column's maximum (never truncated);
    // InvalidParameter for NUL inside a text. A binary value overwrites the old one and an
    // empty one stores null.
    void setText(ColumnId column, std::string_view value);
    void setLong(ColumnId column, std::int32_t value);
    void setLongLong(ColumnId column, std::int64_t value);
    void setBinary(ColumnId column, const void* data, std::size_t size);
    void setNull(ColumnId column);
    // Writes the prepared row: KeyDuplicate on a unique key clash, NullInvalid for a
    // missing required column. After an insert the cursor's position is unchanged.
    void update();
    // Deletes the current row; the cursor then stands between its neighbours.
    void deleteCurrent();

    // Definition changes allowed on an existing table.
    void addColumn(const ColumnDef& column);
    void createIndex(const IndexDef& index);
    void deleteIndex(const std::string& name);

    struct Cell {
        enum Kind : std::uint8_t { Null, Integer, Text, Blob, Deferred } kind = Null;
        std::int64_t integer = 0;
        std::string bytes;
        std::uint64_t size = 0; // of a deferred long value
    };

private:
    friend class Session;
    Cursor(Session& session, const std::string& table);

    struct Range {
        Key key;
        bool inclusive = true;
    };
    // A value of a fetched row. Its bytes lie in the batch's arena, so that a batch
    // costs a few allocations rather than some per value.
    struct Slot {
        Cell::Kind kind = Cell::Null;
        std::int64_t integer = 0; // the value, or the size of a deferred long value
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    // The rows of one fetch: the values of row i are slots[i * width, (i + 1) * width).
    struct Batch {
        std::size_t width = 0;
        std::vector<std::int64_t> rowids;
        std::vector<Slot> slots;
        std::string bytes;
        bool allInRange = false; // every row lies inside the cursor's range as it was read
        std::size_t size() const { return rowids.size(); }
        bool empty() const { return rowids.empty(); }
        void clear()
        {
            rowids.clear();
            slots.clear();
            bytes.clear();
            allInRange = false;
        }
        std::string_view bytesOf(const Slot& slot) const { return std::string_view(bytes).substr(slot.offset, slot.size); }
    };
    // One row of a batch.
    struct RowRef {
        std::int64_t rowid;
        Slot* slots;
        const Batch* batch;
    };
    static RowRef rowOf(Batch& batch, std::size_t pos) { return {batch.rowids[pos], batch.slots.data() + pos * batch.width, &batch}; }
    // A fetch statement of the current index, kept with the connection it was prepared on
    // so that the next fetch on that connection needs no look-up by its text.
    struct Query {
        std::string sql;
        std::uint64_t connection = 0;
        sql::Statement* statement = nullptr;
    };

    const catalog::IndexInfo& index() const;
    void reloadTable();
    bool fresh() const;
    template <typename Fn>
    auto withReadConnection(Fn&& fn);
    // Fetches rows from the position `anchor` (key values of the index's first segments)
    // into spare_; true when nothing follows them in the index.
    bool fetch(const std::vector<Cell>& anchor, bool inclusive, std::size_t limit);
    bool fetchOn(sql::Connection& conn, const std::vector<Cell>& anchor, bool inclusive, std::size_t limit, Batch& out);
    void appendRow(const sql::Statement& st, Batch& out) const;
    // The full key of row into key (reusing its storage).
    void fullKeyOf(RowRef row, std::vector<Cell>& key) const;
    // The key of the current (or last deleted) row; taken from the batch only when asked,
    // since most steps never need it.
    const std::vector<Cell>& anchor();
    Query& query(int shape);
    std::vector<Cell> anchorFromKey(const Key& key, bool* inclusive) const;
    int compareToKey(RowRef row, const Key& key) const;
    bool inRange(RowRef row) const;
    // Makes the fetched rows (spare_) the current batch.
    void adoptFetched(bool complete);
    void setBatch(bool complete);
    void clearBatch();
    bool stepTo(std::size_t pos);
    RowRef currentRow();
    void checkColumn(ColumnId column) const;
    const Slot& cellOf(ColumnId column);
    void setCell(ColumnId column, Cell cell);

    Session* session_;
    Database* db_;
    std::vector<Query> queries_; // fetch queries of the current index, by shape + 1
    std::shared_ptr<const catalog::TableInfo> table_;
    int index_ = -1; // -1: by rowid (a table without a primary index)

    Batch batch_;
    Batch spare_; // fetched rows before they replace batch_; keeps its storage between fetches
    std::size_t pos_ = 0;
    bool complete_ = false;      // nothing follows batch_ in the index
    bool onRow_ = false;
    bool positioned_ = false;    // anchor_ names a place in the index
    std::vector<Cell> anchor_;   // full key of the current (or last deleted) row
    bool anchorInBatch_ = false; // anchor_ is still to be taken from batch_'s row pos_
    std::size_t nextBatch_ = 16;
    std::uint64_t stampCommits_ = 0;
    std::uint64_t stampWrites_ = 0;
    std::optional<Range> range_;

    bool updatePending_ = false;
    UpdateKind updateKind_ = UpdateKind::Insert;
    std::map<ColumnId, Cell> pending_;
};

} // namespace esl
