/*
 * Walks a table in index order without keeping a query running between calls. A fetch copies a
 * batch of rows into spare_, and adoptFetched swaps it into batch_; the position is the row's key
 * values, the anchor, which stay in the batch until something is about to replace it. Two counters
 * stamped before the read tell whether the batch still holds; when it does not, the next access
 * reads again from the anchor. Changes are collected in pending_ between prepareUpdate and update,
 * then written through the session.
 */
#include "platform/esl/Cursor.h"

#include "platform/esl/Catalog.h"
#include "platform/esl/Database.h"
#include "platform/esl/Error.h"
#include "platform/esl/Session.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace esl {
namespace {

constexpr std::size_t kFirstBatch = 16;
// Batches double from 16 up to this cap, so a walk that stops early reads little and a long one
// issues few queries: 16, 32, 64, 128, then 256 each time.
constexpr std::size_t kMaxBatch = 256;
// Long values up to this size come with the batch; longer ones are read when asked for.
constexpr int kInlineLongValue = 4096;
// A batch's byte arena larger than this is freed rather than kept for the next fetch.
constexpr std::size_t kKeptArena = 1 << 20;

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// SQLite's NOCASE order: ASCII letters folded, then bytes, then length.
int compareText(std::string_view a, std::string_view b)
{
    // "Bob" equals "bob", "ab" comes before "abc", and bytes of 0x80 and above sort after ASCII
    // because they are compared unsigned. If this differed from SQLite's order, range checks would
    // stop at the wrong row.
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool startsWithText(std::string_view value, std::string_view prefix)
{
    return value.size() >= prefix.size() && compareText(value.substr(0, prefix.size()), prefix) == 0;
}

int compareCell(const Cursor::Cell& a, const Cursor::Cell& b)
{
    // Null sorts first, as in SQLite: null against a value gives 0 - 1 = -1, a value against null
    // gives 1, and two nulls are equal.
    if (a.kind == Cursor::Cell::Null || b.kind == Cursor::Cell::Null)
        return (a.kind == Cursor::Cell::Null ? 0 : 1) - (b.kind == Cursor::Cell::Null ? 0 : 1);
    if (a.kind == Cursor::Cell::Integer && b.kind == Cursor::Cell::Integer)
        return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    return compareText(a.bytes, b.bytes);
}

void bindCell(sql::Statement& st, int index, const Cursor::Cell& cell)
{
    switch (cell.kind) {
    case Cursor::Cell::Integer:
        st.bindInt(index, cell.integer);
        break;
    case Cursor::Cell::Text:
        st.bindText(index, cell.bytes);
        break;
    case Cursor::Cell::Blob:
        st.bindBlob(index, cell.bytes.data(), cell.bytes.size());
        break;
    default:
        st.bindNull(index);
    }
}

std::string segmentSql(const catalog::TableInfo& t, const catalog::KeySegment& s)
{
    return s.column < 0 ? std::string("rowid") : catalog::quote(t.columns[static_cast<std::size_t>(s.column)].name);
}

std::string selectList(const catalog::TableInfo& t)
{
    // The rowid is result column 0 and table column i is result column i + 1; appendRow counts on
    // this order.
    std::string sql = "rowid";
    for (const auto& c : t.columns) {
        std::string q = catalog::quote(c.name);
        if (c.type == ColumnType::LongBinary)
            // The value itself, or minus its length when it is too long to come with the
            // batch (the layer stores long values as blobs, so a number here is a length).
            sql += ", CASE WHEN length(" + q + ") > " + std::to_string(kInlineLongValue) + " THEN -length(" + q + ") ELSE " + q + " END";
        else
            sql += ", " + q;
    }
    return sql;
}

// A read transaction on a reader connection for the object's life.
class ReadTransaction {
public:
    explicit ReadTransaction(sql::Connection& conn) : conn_(conn) { conn_.cached("BEGIN").run(); }
    ~ReadTransaction()
    {
        // Ending a read-only transaction only releases its snapshot: nothing is lost if
        // it fails, and SQLite ends it at the next BEGIN at the latest.
        try {
            // SQLite can roll a transaction back by itself on some errors; a COMMIT would then
            // fail for want of one.
            if (sqlite3_get_autocommit(conn_.get()) == 0)
                conn_.cached("COMMIT").run();
        } catch (const std::exception&) {
        }
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sql::Connection& conn_;
};

// A value against one segment of a search key, in the index's ascending order.
int compareToSegment(Cursor::Cell::Kind kind, std::int64_t integer, std::string_view bytes, const Key::Segment& segment)
{
    if (kind == Cursor::Cell::Null)
        return -1;
    if (kind == Cursor::Cell::Integer && !segment.isText)
        return integer < segment.integer ? -1 : (integer > segment.integer ? 1 : 0);
    return compareText(bytes, segment.text);
}

int compareToSegment(const Cursor::Cell& value, const Key::Segment& segment)
{
    return compareToSegment(value.kind, value.integer, value.bytes, segment);
}

} // namespace

Key& Key::text(std::string_view value)
{
    segments_.push_back({true, 0, std::string(value)});
    return *this;
}

Key& Key::integer(std::int64_t value)
{
    segments_.push_back({false, value, {}});
    return *this;
}

Key& Key::limit(KeyLimit limit)
{
    limit_ = limit;
    return *this;
}

template <typename Fn>
auto Cursor::withReadConnection(Fn&& fn)
{
    // Uncommitted changes are visible only on the connection that made them, so inside a
    // transaction reads go to the writer. Otherwise a reader is leased for this one call, and what
    // fn returns must not depend on the connection afterwards.
    if (session_->transactionLevel() > 0)
        return fn(session_->writer());
    auto lease = session_->database().leaseReader();
    return fn(lease.conn());
}

Cursor::Cursor(Session& session, const std::string& table) : session_(&session), db_(&session.database())
{
    withReadConnection([&](sql::Connection& conn) { table_ = session.database().table(table, conn, session.changedSchema()); });
    index_ = table_->primary;
}

Cursor::Cursor(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;

const std::string& Cursor::tableName() const { return table_->name; }

std::optional<ColumnInfo> Cursor::findColumn(const std::string& name) const
{
    int i = table_->findColumn(name);
    if (i < 0)
        return std::nullopt;
    return ColumnInfo{static_cast<ColumnId>(i), table_->columns[static_cast<std::size_t>(i)]};
}

ColumnId Cursor::columnId(const std::string& name) const
{
    int i = table_->findColumn(name);
    if (i < 0)
        throw Error(err::ColumnNotFound, "Table \"" + table_->name + "\" has no column \"" + name + "\"");
    return static_cast<ColumnId>(i);
}

bool Cursor::hasIndex(const std::string& name) const { return table_->findIndex(name) >= 0; }

const catalog::IndexInfo& Cursor::index() const
{
    // Stands in for an index when the table is walked by rowid: one ascending segment, unique, and
    // an empty SQL name, which makes fetchOn leave out INDEXED BY.
    static const catalog::IndexInfo byRowid{IndexDef{"", {}, true, true}, {{-1, false}}, {}};
    return index_ < 0 ? byRowid : table_->indexes[static_cast<std::size_t>(index_)];
}

void Cursor::setCurrentIndex(const std::string& name)
{
    int i = name.empty() ? table_->primary : table_->findIndex(name);
    if (!name.empty() && i < 0)
        throw Error(err::IndexNotFound, "Table \"" + table_->name + "\" has no index \"" + name + "\"");
    // The cached SQL is filed by shape alone but names the index, so it is of no use for another
    // one. The position goes in either case, since the anchor holds a key of the index it was made
    // for.
    if (i != index_)
        queries_.clear();
    index_ = i;
    positioned_ = onRow_ = anchorInBatch_ = false;
    batch_.clear();
    range_.reset();
}

void Cursor::reloadTable()
{
    std::string indexName = index_ >= 0 ? index().def.name : std::string();
    withReadConnection([&](sql::Connection& conn) { table_ = session_->database().table(table_->name, conn, session_->changedSchema()); });
    // Places in the list can shift when an index is deleted, so the index is found again by name;
    // one that is gone falls back to the primary.
    int i = table_->findIndex(indexName);
    index_ = i >= 0 ? i : table_->primary;
    queries_.clear();
    positioned_ = onRow_ = anchorInBatch_ = false;
    batch_.clear();
    range_.reset();
}

bool Cursor::fresh() const
{
    // A batch holds only while neither the database's commits nor this session's writes have moved
    // on since the fetch.
    return stampCommits_ == db_->commitCount() && stampWrites_ == session_->writes();
}

bool Cursor::fetch(const std::vector<Cell>& anchor, bool inclusive, std::size_t limit)
{
    // Stamped before reading: a commit that lands during the read then makes the batch look stale
    // and be read again, where stamping afterwards would hide it.
    stampCommits_ = db_->commitCount();
    stampWrites_ = session_->writes();
    // The rows go to spare_, so batch_ and the current row survive a fetch that finds nothing.
    // True means the rows ran out before the limit.
    return withReadConnection([&](sql::Connection& conn) { return fetchOn(conn, anchor, inclusive, limit, spare_); });
}

// Reads each value with as few calls into SQLite as its type allows: this runs for every
// cell of every batch.
void Cursor::appendRow(const sql::Statement& st, Batch& out) const
{
    sqlite3_stmt* stmt = st.get();
    out.rowids.push_back(sqlite3_column_int64(stmt, 0));
    int col = 1;
    auto keepBytes = [&](Slot& slot, const void* data, int size) {
        // An offset, not a pointer, because the append below may move the arena.
        slot.offset = out.bytes.size();
        slot.size = static_cast<std::size_t>(size);
        out.bytes.append(static_cast<const char*>(data), slot.size);
    };
    for (const auto& def : table_->columns) {
        Slot& slot = out.slots.emplace_back();
        switch (def.type) {
        case ColumnType::LongBinary:
            switch (sqlite3_column_type(stmt, col)) {
            case SQLITE_NULL:
                break;
            case SQLITE_INTEGER:
                // A 5000-byte value was selected as -5000; the sign is turned back here so that
                // the slot holds its length until cellOf loads the bytes.
                slot.kind = Cell::Deferred;
                slot.integer = -sqlite3_column_int64(stmt, col);
                break;
            default: {
                slot.kind = Cell::Blob;
                // SQLite gives a null pointer for an empty blob, so the slot stays a Blob of size
                // 0, distinct from NULL.
                const void* data = sqlite3_column_blob(stmt, col);
                if (data != nullptr)
                    keepBytes(slot, data, sqlite3_column_bytes(stmt, col));
                break;
            }
            }
            break;
        case ColumnType::Text:
            if (const auto* text = sqlite3_column_text(stmt, col)) {
                slot.kind = Cell::Text;
                keepBytes(slot, text, sqlite3_column_bytes(stmt, col));
            } else if (sqlite3_column_type(stmt, col) != SQLITE_NULL) {
                // A null pointer for a value that is not NULL means SQLite could not produce the
                // text, for example for lack of memory.
                sql::fail(sqlite3_errcode(sqlite3_db_handle(stmt)), sqlite3_db_handle(stmt), "Failed to read a text value");
            }
            break;
        default:
            // NULL reads as 0, so the type is asked for only when the number is 0; other numbers
            // save the call.
            slot.integer = sqlite3_column_int64(stmt, col);
            if (slot.integer != 0 || sqlite3_column_type(stmt, col) != SQLITE_NULL)
                slot.kind = Cell::Integer;
            break;
        }
        ++col;
    }
}

Cursor::Query& Cursor::query(int shape)
{
    // Shape -1, the query without an anchor, takes place 0. With an anchor the shape is level * 2,
    // plus 1 for an inclusive bound, so level 1 inclusive is shape 3 at place 4.
    std::size_t at = static_cast<std::size_t>(shape + 1);
    if (queries_.size() <= at)
        queries_.resize(at + 1);
    return queries_[at];
}

// The rows after an anchor in index order are the union of one range per segment: equal
// on the segments before it and beyond the anchor on it. Each range is an index seek in
// index order, so a batch costs at most one query per segment and never a sort.
bool Cursor::fetchOn(sql::Connection& conn, const std::vector<Cell>& anchor, bool inclusive, std::size_t limit, Batch& out)
{
    const auto& t = *table_;
    const auto& idx = index();
    auto from = [&] { return " FROM " + catalog::quote(t.name) + (idx.sqlName.empty() ? "" : " INDEXED BY " + catalog::quote(idx.sqlName)); };
    out.clear();
    out.width = t.columns.size();
    auto run = [&](std::size_t level, const std::function<std::string()>& where, std::size_t equal, bool withBound, int shape) {
        Query& q = query(shape);
        if (q.sql.empty()) {
            // Segments before level are fixed by equality, so ordering starts at level. The limit
            // is the last parameter: level 1 has ?1 for the equal segment, ?2 for the bound and ?3
            // for the limit.
            std::string order;
            for (std::size_t s = level; s < idx.fullKey.size(); ++s)
                order += (order.empty() ? "" : ", ") + segmentSql(t, idx.fullKey[s]) + (idx.fullKey[s].descending ? " DESC" : "");
            q.sql = "SELECT " + selectList(t) + from() + where() + " ORDER BY " + order + " LIMIT ?" + std::to_string(equal + (withBound ? 2 : 1));
        }
        // Statements belong to one connection and the leased reader may differ from the last one,
        // so the pointer is reused only while the serial matches.
        if (q.connection != conn.serial() || q.statement == nullptr) {
            q.statement = &conn.cached(q.sql);
            q.connection = conn.serial();
        } else {
            q.statement->reset();
        }
        auto& st = *q.statement;
        for (std::size_t s = 0; s < equal; ++s)
            bindCell(st, static_cast<int>(s + 1), anchor[s]);
        if (withBound)
            bindCell(st, static_cast<int>(equal + 1), anchor[equal]);
        st.bindInt(static_cast<int>(equal + (withBound ? 2 : 1)), static_cast<std::int64_t>(limit - out.size()));
        while (st.step())
            appendRow(st, out);
        st.reset();
    };
    if (anchor.empty()) {
        run(0, [] { return std::string(); }, 0, false, -1);
        return out.size() < limit;
    }
    // Segments pinned by the range to the anchor's values: ranges that leave them lie
    // beyond the range and are not read.
    std::size_t pinned = 0;
    // With the index key (name, id), the anchor (bob, 7) and a range ending at bob, one segment is
    // pinned: the query name = bob AND id > 7 runs, and name > bob does not.
    if (range_) {
        const Key& key = range_->key;
        std::size_t n = key.segments().size();
        // The last segment of a partial limit is a prefix, not a whole value, so equality with it
        // pins nothing.
        if (key.limitKind() == KeyLimit::PartialColumnEnd || key.limitKind() == KeyLimit::PartialColumnStart)
            --n;
        while (pinned < n && pinned < anchor.size() && compareToSegment(anchor[pinned], key.segments()[pinned]) == 0)
            ++pinned;
        // Every row read equals the anchor on the pinned segments; when those are all of
        // a range that ends after its equals, every row read lies inside it.
        out.allInRange = pinned == key.segments().size() &&
                         (key.limitKind() == KeyLimit::FullColumnEnd || (key.limitKind() == KeyLimit::None && range_->inclusive));
    }
    // Several queries on a reader share one read transaction: one snapshot for the batch,
    // and the WAL read lock is taken once instead of per query.
    std::optional<ReadTransaction> snapshot;
    // More than one level is left to query only if the anchor is longer than pinned + 1. BEGIN
    // fails inside a transaction, so one that is already open is used as it is.
    if (anchor.size() > pinned + 1 && sqlite3_get_autocommit(conn.get()) != 0)
        snapshot.emplace(conn);
    // From the deepest level up, because rows sharing most of the anchor come first in index
    // order. For (bob, 7) that is name = bob AND id > 7, then name > bob.
    for (std::size_t level = anchor.size(); level-- > 0;) {
        if (out.size() >= limit)
            return false;
        if (level < pinned)
            break;
        // Only the last segment may include the anchor; at the levels above it, >= would read the
        // equal rows a second time.
        bool eq = inclusive && level + 1 == anchor.size();
        auto where = [&] {
            std::string w = " WHERE ";
            for (std::size_t s = 0; s < level; ++s)
                w += segmentSql(t, idx.fullKey[s]) + " = ?" + std::to_string(s + 1) + " AND ";
            bool desc = idx.fullKey[level].descending;
            return w + segmentSql(t, idx.fullKey[level]) + (desc ? " <" : " >") + (eq ? "=" : "") + " ?" + std::to_string(level + 1);
        };
        run(level, where, level, true, static_cast<int>(level) * 2 + (eq ? 1 : 0));
    }
    return out.size() < limit;
}

void Cursor::fullKeyOf(RowRef row, std::vector<Cell>& key) const
{
    const auto& fullKey = index().fullKey;
    key.resize(fullKey.size());
    for (std::size_t i = 0; i < fullKey.size(); ++i) {
        if (fullKey[i].column < 0) {
            key[i].kind = Cell::Integer;
            key[i].integer = row.rowid;
            key[i].bytes.clear();
        } else {
            const Slot& slot = row.slots[fullKey[i].column];
            key[i].kind = slot.kind;
            key[i].integer = slot.integer;
            key[i].size = 0;
            key[i].bytes.assign(row.batch->bytesOf(slot));
        }
    }
}

const std::vector<Cursor::Cell>& Cursor::anchor()
{
    // Moving within a batch only marks the row, and its key is copied here when first needed. Code
    // that replaces or clears the batch while the position still matters has to call this before,
    // or the position is lost.
    if (anchorInBatch_) {
        fullKeyOf(rowOf(batch_, pos_), anchor_);
        anchorInBatch_ = false;
    }
    return anchor_;
}

std::vector<Cursor::Cell> Cursor::anchorFromKey(const Key& key, bool* inclusive) const
{
    const auto& idx = index();
    const auto& segs = key.segments();
    if (segs.empty())
        throw Error(err::KeyNotMade, "The search key has no segment");
    // The tiebreak columns are not open to a search key; the rowid order has its one segment.
    std::size_t own = index_ < 0 ? 1 : idx.def.segments.size();
    if (segs.size() > own)
        throw Error(err::InvalidParameter, "The search key has more segments than the index");
    std::vector<Cell> anchor;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const auto& ks = idx.fullKey[i];
        bool textColumn = ks.column >= 0 && table_->columns[static_cast<std::size_t>(ks.column)].type == ColumnType::Text;
        if (textColumn != segs[i].isText)
            throw Error(err::InvalidParameter, "Search key segment " + std::to_string(i + 1) + " does not match the index column type");
        if (segs[i].isText && segs[i].text.find('\0') != std::string::npos)
            throw Error(err::InvalidParameter, "A text key may not contain NUL");
        Cell c;
        c.kind = segs[i].isText ? Cell::Text : Cell::Integer;
        c.integer = segs[i].integer;
        c.bytes = segs[i].text;
        anchor.push_back(std::move(c));
    }
    // For the segment bob, FullColumnEnd starts after the last bob. For the prefix bo,
    // PartialColumnStart starts at the first text with that prefix and PartialColumnEnd after the
    // last.
    KeyLimit limit = key.limitKind();
    bool partial = limit == KeyLimit::PartialColumnStart || limit == KeyLimit::PartialColumnEnd;
    // In a descending segment the bare prefix sorts after its longer texts, so these start points
    // would land on the wrong side of them.
    if (partial && (!segs.back().isText || idx.fullKey[segs.size() - 1].descending))
        throw Error(err::InvalidParameter, "A partial key limit needs an ascending text segment");
    *inclusive = limit != KeyLimit::FullColumnEnd;
    if (limit == KeyLimit::PartialColumnEnd)
        anchor.back().bytes += '\xff'; // above every text that begins with the prefix
    return anchor;
}

int Cursor::compareToKey(RowRef row, const Key& key) const
{
    const auto& idx = index();
    const auto& segs = key.segments();
    bool partial = key.limitKind() == KeyLimit::PartialColumnStart || key.limitKind() == KeyLimit::PartialColumnEnd;
    // Only the key's segments are compared, so the row (bob, 7) equals the key bob. The result is
    // in index order: negative means the row comes before the key.
    for (std::size_t i = 0; i < segs.size() && i < idx.fullKey.size(); ++i) {
        const auto& ks = idx.fullKey[i];
        Cell::Kind kind = Cell::Integer;
        std::int64_t integer = row.rowid;
        std::string_view bytes;
        if (ks.column >= 0) {
            const Slot& slot = row.slots[ks.column];
            kind = slot.kind;
            integer = slot.integer;
            bytes = row.batch->bytesOf(slot);
        }
        int c = 0;
        // Under a partial limit a text that begins with the last segment counts as equal, whatever
        // follows.
        if (!(partial && i + 1 == segs.size() && kind == Cell::Text && startsWithText(bytes, segs[i].text)))
            c = compareToSegment(kind, integer, bytes, segs[i]);
        if (ks.descending)
            c = -c;
        if (c != 0)
            return c;
    }
    return 0;
}

bool Cursor::inRange(RowRef row) const
{
    if (!range_)
        return true;
    // Rows before the key are inside, rows after it outside. For rows equal to it the limit
    // decides: the End kinds take them in, the Start kinds leave them out, and without a limit the
    // inclusive flag rules.
    int c = compareToKey(row, range_->key);
    if (c != 0)
        return c < 0;
    switch (range_->key.limitKind()) {
    case KeyLimit::FullColumnEnd:
    case KeyLimit::PartialColumnEnd:
        return true;
    case KeyLimit::FullColumnStart:
    case KeyLimit::PartialColumnStart:
        return false;
    default:
        return range_->inclusive;
    }
}

void Cursor::adoptFetched(bool complete)
{
    if (positioned_)
        anchor(); // still names the old row; taken before its batch goes
    std::swap(batch_, spare_);
    spare_.clear();
    // The arena keeps its storage for the next fetch, unless long values read one by one
    // made it large.
    if (spare_.bytes.capacity() > kKeptArena)
        std::string().swap(spare_.bytes);
    complete_ = complete;
    pos_ = 0;
}

void Cursor::clearBatch()
{
    // The row goes but the position stays: its key is saved so that a later moveNext can go on
    // from it and find rows inserted since.
    if (positioned_)
        anchor();
    batch_.clear();
}

void Cursor::setBatch(bool complete)
{
    adoptFetched(complete);
    nextBatch_ = std::min(nextBatch_ * 2, kMaxBatch);
}

// The position moves even onto a row outside the range; only onRow_ becomes false. Setting
// anchorInBatch_ puts off copying the key.
bool Cursor::stepTo(std::size_t pos)
{
    pos_ = pos;
    RowRef row = rowOf(batch_, pos_);
    anchorInBatch_ = true;
    positioned_ = true;
    onRow_ = batch_.allInRange || inRange(row);
    return onRow_;
}

bool Cursor::moveFirst()
{
    range_.reset();
    nextBatch_ = kFirstBatch;
    bool complete = fetch({}, true, nextBatch_);
    if (spare_.empty()) {
        positioned_ = onRow_ = false;
        return false;
    }
    setBatch(complete);
    return stepTo(0);
}

bool Cursor::moveNext()
{
    if (!positioned_) {
        bool complete = fetch({}, true, nextBatch_);
        if (spare_.empty())
            return onRow_ = false;
        setBatch(complete);
        return stepTo(0);
    }
    // A batch row serves only while the batch is fresh. With the batch used up and complete_ set,
    // the end is known without a query.
    if (fresh() && onRow_) {
        if (pos_ + 1 < batch_.size())
            return stepTo(pos_ + 1);
        if (complete_)
            return onRow_ = false;
    }
    // Seeks past the key values, not past the row itself, so the walk goes on even if that row has
    // been deleted.
    bool complete = fetch(anchor(), false, nextBatch_);
    if (spare_.empty()) {
        clearBatch();
        return onRow_ = false;
    }
    setBatch(complete);
    return stepTo(0);
}

SeekResult Cursor::seek(const Key& key, SeekOp op)
{
    bool inclusive = true;
    // Built before any state is touched, so a key that does not fit the index throws and leaves
    // the cursor as it was.
    auto start = anchorFromKey(key, &inclusive);
    range_.reset();
    const auto& idx = index();
    bool uniqueProbe = op == SeekOp::EQ && (idx.def.unique || idx.def.primary) && key.limitKind() == KeyLimit::None &&
                       key.segments().size() == idx.fullKey.size();
    // A whole key on a unique index is meant to match one row, so only one is fetched.
    nextBatch_ = uniqueProbe ? 1 : kFirstBatch;
    positioned_ = false; // the old position is of no use any more
    bool complete = fetch(start, inclusive, nextBatch_);
    // setBatch doubles this, so a walk that goes on after the probe reads 16 rows next.
    if (uniqueProbe)
        nextBatch_ = kFirstBatch / 2;
    bool equal = !spare_.empty() && compareToKey(rowOf(spare_, 0), key) == 0;
    // The fetch delivered the first row from the start point on. EQ demands equality; another op
    // accepts that row and reports NotEqual if it differs from the key.
    if (spare_.empty() || (op == SeekOp::EQ && !equal)) {
        positioned_ = onRow_ = false;
        batch_.clear();
        return SeekResult::NotFound;
    }
    setBatch(complete);
    stepTo(0);
    return equal ? SeekResult::Found : SeekResult::NotEqual;
}

bool Cursor::setUpperRange(const Key& key, bool inclusive)
{
    bool ignored = true;
    anchorFromKey(key, &ignored); // checks the key against the index
    range_ = Range{key, inclusive};
    // The flag was worked out without this range, and stepTo would skip the range check on its
    // word.
    batch_.allInRange = false;
    if (!onRow_)
        return false;
    if (!inRange(currentRow())) {
        onRow_ = false;
        return false;
    }
    return true;
}

void Cursor::removeRange() { range_.reset(); }

Cursor::RowRef Cursor::currentRow()
{
    if (!onRow_)
        throw Error(err::NoCurrentRecord, "The cursor on \"" + table_->name + "\" stands on no row");
    if (!fresh()) {
        // Reads the first row at or after the anchor. It is the current row only if its whole key
        // matches; after a delete it would be the next one, and a row whose key was changed
        // elsewhere counts as deleted too.
        fetch(anchor(), true, 1);
        bool deleted = spare_.empty();
        if (!deleted) {
            std::vector<Cell> key;
            fullKeyOf(rowOf(spare_, 0), key);
            for (std::size_t i = 0; i < key.size() && !deleted; ++i)
                deleted = compareCell(key[i], anchor_[i]) != 0;
        }
        if (deleted) {
            onRow_ = false;
            clearBatch();
            throw Error(err::NoCurrentRecord, "The current row of \"" + table_->name + "\" was deleted");
        }
        // The batch is now one row and not complete, so the following moveNext queries again. The
        // batch size is not doubled, as setBatch would do.
        adoptFetched(false);
    }
    return rowOf(batch_, pos_);
}

void Cursor::checkColumn(ColumnId column) const
{
    if (column >= table_->columns.size())
        throw Error(err::ColumnNotFound, "Table \"" + table_->name + "\" has no column id " + std::to_string(column));
}

const Cursor::Slot& Cursor::cellOf(ColumnId column)
{
    // The common case first: a value of the current row, read in this batch.
    if (onRow_ && column < batch_.width && fresh()) {
        const Slot& slot = batch_.slots[pos_ * batch_.width + column];
        if (slot.kind != Cell::Deferred)
            return slot;
    }
    checkColumn(column);
    RowRef row = currentRow();
    Slot& slot = row.slots[column];
    if (slot.kind == Cell::Deferred) {
        // The value is read by rowid and added to the batch's arena, and the slot then turns into
        // an ordinary one, so a second read needs no query.
        std::int64_t rowid = row.rowid;
        std::string sql = "SELECT " + catalog::quote(table_->columns[column].name) + " FROM " + catalog::quote(table_->name) + " WHERE rowid = ?1";
        bool found = withReadConnection([&](sql::Connection& conn) {
            auto& st = conn.cached(sql);
            st.bindInt(1, rowid);
            bool ok = st.step();
            if (ok) {
                std::string_view value = st.blobView(0);
                slot.kind = st.isNull(0) ? Cell::Null : Cell::Blob;
                slot.offset = batch_.bytes.size();
                slot.size = value.size();
                batch_.bytes.append(value);
            }
            st.reset();
            return ok;
        });
        if (!found) {
            onRow_ = false;
            throw Error(err::NoCurrentRecord, "The current row of \"" + table_->name + "\" was deleted");
        }
    }
    return slot;
}

// The view points into the batch's arena: use it before the cursor reads another batch or loads
// another long value, since either may move the bytes. NULL and numbers give an empty view.
std::string_view Cursor::retrieveTextView(ColumnId column)
{
    const Slot& c = cellOf(column);
    return c.kind == Cell::Text || c.kind == Cell::Blob ? batch_.bytesOf(c) : std::string_view();
}

std::string_view Cursor::retrieveBinaryView(ColumnId column)
{
    const Slot& c = cellOf(column);
    return c.kind == Cell::Text || c.kind == Cell::Blob ? batch_.bytesOf(c) : std::string_view();
}

// NULL gives nullopt, unlike the view, which is empty for NULL and for empty text alike. A number
// comes as decimal text.
std::optional<std::string> Cursor::retrieveText(ColumnId column)
{
    const Slot& c = cellOf(column);
    if (c.kind == Cell::Null)
        return std::nullopt;
    if (c.kind == Cell::Integer)
        return std::to_string(c.integer);
    return std::string(batch_.bytesOf(c));
}

std::optional<std::int32_t> Cursor::retrieveLong(ColumnId column)
{
    const Slot& c = cellOf(column);
    if (c.kind != Cell::Integer)
        return std::nullopt;
    return static_cast<std::int32_t>(c.integer);
}

std::optional<std::int64_t> Cursor::retrieveLongLong(ColumnId column)
{
    const Slot& c = cellOf(column);
    if (c.kind != Cell::Integer)
        return std::nullopt;
    return c.integer;
}

Bytes Cursor::retrieveBinary(ColumnId column)
{
    const Slot& c = cellOf(column);
    if (c.kind == Cell::Null || c.kind == Cell::Integer)
        return {};
    std::string_view bytes = batch_.bytesOf(c);
    return Bytes(bytes.begin(), bytes.end());
}

std::uint64_t Cursor::retrieveSize(ColumnId column)
{
    checkColumn(column);
    // Goes past cellOf, which would load a deferred value: its length is already in the slot, so
    // asking for the size of a long value does not read it.
    const Slot& c = currentRow().slots[column];
    switch (c.kind) {
    case Cell::Null:
        return 0;
    case Cell::Deferred:
        return static_cast<std::uint64_t>(c.integer);
    case Cell::Integer:
        return table_->columns[column].type == ColumnType::Long ? 4 : 8;
    default:
        return c.size;
    }
}

void Cursor::prepareUpdate(UpdateKind kind)
{
    if (updatePending_)
        throw Error(err::AlreadyPrepared, "An update of \"" + table_->name + "\" is prepared already");
    // Checked before anything is changed, so a failed Replace leaves no update pending. An Insert
    // needs no current row.
    if (kind == UpdateKind::Replace)
        currentRow();
    pending_.clear();
    updatePending_ = true;
    updateKind_ = kind;
}

void Cursor::cancelUpdate()
{
    updatePending_ = false;
    pending_.clear();
}

void Cursor::setCell(ColumnId column, Cell cell)
{
    if (!updatePending_)
        throw Error(err::UpdateNotPrepared, "No update of \"" + table_->name + "\" is prepared");
    // Setting a column again replaces its value. The setters check column, type and length before
    // they come here, so a rejected value leaves the earlier ones pending.
    pending_[column] = std::move(cell);
}

void Cursor::setText(ColumnId column, std::string_view value)
{
    checkColumn(column);
    const auto& def = table_->columns[column];
    if (def.type != ColumnType::Text)
        throw Error(err::InvalidParameter, "Column \"" + def.name + "\" does not hold text");
    if (value.find('\0') != std::string_view::npos)
        throw Error(err::InvalidParameter, "Text for column \"" + def.name + "\" contains NUL");
    // The limit is in bytes, so a text of 10 characters can exceed a limit of 10 if some take
    // several bytes in UTF-8.
    if (value.size() > def.maxLength)
        throw Error(err::ColumnTooBig, "Text of " + std::to_string(value.size()) + " bytes is longer than column \"" + def.name + "\" allows (" +
                                           std::to_string(def.maxLength) + ")");
    Cell c;
    c.kind = Cell::Text;
    c.bytes = value;
    setCell(column, std::move(c));
}

void Cursor::setLong(ColumnId column, std::int32_t value)
{
    checkColumn(column);
    if (table_->columns[column].type != ColumnType::Long)
        throw Error(err::InvalidParameter, "Column \"" + table_->columns[column].name + "\" does not hold a 32-bit number");
    Cell c;
    c.kind = Cell::Integer;
    c.integer = value;
    setCell(column, std::move(c));
}

void Cursor::setLongLong(ColumnId column, std::int64_t value)
{
    checkColumn(column);
    if (table_->columns[column].type != ColumnType::LongLong)
        throw Error(err::InvalidParameter, "Column \"" + table_->columns[column].name + "\" does not hold a 64-bit number");
    Cell c;
    c.kind = Cell::Integer;
    c.integer = value;
    setCell(column, std::move(c));
}

void Cursor::setBinary(ColumnId column, const void* data, std::size_t size)
{
    checkColumn(column);
    const auto& def = table_->columns[column];
    if (def.type != ColumnType::LongBinary)
        throw Error(err::InvalidParameter, "Column \"" + def.name + "\" does not hold a long value");
    if (size > def.maxLength)
        throw Error(err::ColumnTooBig, "A value of " + std::to_string(size) + " bytes is longer than column \"" + def.name + "\" allows (" +
                                           std::to_string(def.maxLength) + ")");
    Cell c;
    // An empty value keeps the default kind of Cell and is bound as NULL, the same as after
    // setNull.
    if (size > 0) {
        c.kind = Cell::Blob;
        c.bytes.assign(static_cast<const char*>(data), size);
    }
    setCell(column, std::move(c));
}

void Cursor::setNull(ColumnId column)
{
    checkColumn(column);
    setCell(column, Cell{});
}

void Cursor::update()
{
    if (!updatePending_)
        throw Error(err::UpdateNotPrepared, "No update of \"" + table_->name + "\" is prepared");
    const auto& t = *table_;
    std::string sql;
    std::int64_t rowid = 0;
    std::vector<Cell> newAnchor;
    if (updateKind_ == UpdateKind::Insert) {
        std::string names, values;
        for (const auto& [column, cell] : pending_) {
            names += (names.empty() ? "" : ", ") + catalog::quote(t.columns[column].name);
            // Parameters are numbered by place in pending_, the order in which they are bound
            // below: two columns give ?1 and ?2.
            values += (values.empty() ? "?" : ", ?") + std::to_string(std::distance(pending_.begin(), pending_.find(column)) + 1);
        }
        sql = "INSERT INTO " + catalog::quote(t.name) + (names.empty() ? " DEFAULT VALUES" : "(" + names + ") VALUES(" + values + ")");
    } else {
        try {
            // Looked up again because the row may have been deleted since prepareUpdate; the
            // pending update is then dropped.
            rowid = currentRow().rowid;
        } catch (...) {
            cancelUpdate();
            throw;
        }
        // The anchor has to follow the row when its key changes: with the index (name, id),
        // setting name to eve turns (bob, 7) into (eve, 7). Otherwise the cursor would look for
        // the row under its old key.
        newAnchor = anchor();
        const auto& fullKey = index().fullKey;
        std::string sets;
        int n = 0;
        for (const auto& [column, cell] : pending_) {
            sets += (sets.empty() ? "" : ", ") + catalog::quote(t.columns[column].name) + " = ?" + std::to_string(++n);
            for (std::size_t s = 0; s < fullKey.size(); ++s)
                if (fullKey[s].column == static_cast<int>(column))
                    newAnchor[s] = cell;
        }
        if (sets.empty()) {
            cancelUpdate();
            return;
        }
        sql = "UPDATE " + catalog::quote(t.name) + " SET " + sets + " WHERE rowid = ?" + std::to_string(n + 1);
    }
    try {
        session_->write([&](sql::Connection& conn) {
            auto& st = conn.cached(sql);
            int i = 0;
            for (const auto& entry : pending_)
                bindCell(st, ++i, entry.second);
            if (updateKind_ == UpdateKind::Replace)
                st.bindInt(i + 1, rowid);
            st.run();
            // No row changed means that it went away between the lookup above and this write.
            if (updateKind_ == UpdateKind::Replace && sqlite3_changes(conn.get()) != 1)
                throw Error(err::NoCurrentRecord, "The current row of \"" + table_->name + "\" was deleted");
        });
    } catch (...) {
        cancelUpdate();
        throw;
    }
    // Replaced only after the write has succeeded; on failure the old key still names the row. An
    // Insert does not move the cursor.
    if (updateKind_ == UpdateKind::Replace)
        anchor_ = std::move(newAnchor);
    cancelUpdate();
}

void Cursor::deleteCurrent()
{
    std::int64_t rowid = currentRow().rowid;
    std::string sql = "DELETE FROM " + catalog::quote(table_->name) + " WHERE rowid = ?1";
    session_->write([&](sql::Connection& conn) {
        auto& st = conn.cached(sql);
        st.bindInt(1, rowid);
        st.run();
    });
    // The anchor stays, so moveNext goes on with the row after the deleted one.
    onRow_ = false;
}

void Cursor::addColumn(const ColumnDef& column)
{
    // The DDL and its catalog row run inside one session write. The reload afterwards drops the
    // position and the cached SQL, whose select list lacks the new column.
    session_->write([&](sql::Connection& conn) {
        session_->noteDdl();
        catalog::addColumn(conn, *table_, column);
    });
    reloadTable();
}

void Cursor::createIndex(const IndexDef& def)
{
    session_->write([&](sql::Connection& conn) {
        session_->noteDdl();
        catalog::createIndex(conn, *table_, def);
    });
    reloadTable();
}

void Cursor::deleteIndex(const std::string& name)
{
    session_->write([&](sql::Connection& conn) {
        session_->noteDdl();
        catalog::deleteIndex(conn, *table_, name);
    });
    // If the deleted index was the current one, the cursor falls back to the primary index here.
    reloadTable();
}

} // namespace esl
