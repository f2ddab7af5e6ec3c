/*
 * Drives a cursor through the engine's rules for keys, index order, ranges, value limits, long
 * values, deletion and schema change. A test fills a table, then seeks, sets a range and walks,
 * and compares the ids found with a fixed list. Where stored state matters, sqliteOracle reads the
 * file with SQL of its own, so the expectation does not rest on the cursor alone. A range is
 * judged from the row the cursor stands on, so the seek comes first.
 */
#include "platform/esl/tests/EslFixture.h"

namespace esl::test {
namespace {

using CursorTest = EslTest;

TEST_F(CursorTest, TextKeysAreUniqueWithoutRegardToCase)
{
    insertPack(*session, {"ABC", "upload", 1, 10});
    Cursor c = session->openTable("info");
    // The lookup ignores case, but the text comes back as it was stored.
    EXPECT_EQ(c.seek(Key().text("abc"), SeekOp::EQ), SeekResult::Found);
    EXPECT_EQ(c.retrieveText(c.columnId("id")), "ABC");
    EXPECT_EQ(c.seek(Key().text("abd"), SeekOp::EQ), SeekResult::NotFound);
    EXPECT_FALSE(c.isOnRow());
    EXPECT_EQ(expectCode([&] { insertPack(*session, {"aBc", "upload", 1, 11}); }), err::KeyDuplicate);
    EXPECT_EQ(sqliteOracle(dbFile(), "SELECT count(*) FROM info;"), "1\n");
}

TEST_F(CursorTest, ListingIndexOrdersFolderThenNewestThenId)
{
    // Ties on time follow the primary key; the oracle must agree on the order.
    for (const Pack& p : std::vector<Pack>{{"b2", "upload", 0, 5}, {"a1", "deleted", 0, 9}, {"b1", "upload", 0, 5},
                                           {"c3", "Upload", 0, 7}, {"d4", "submit", 0, 1}, {"e5", "upload", 0, 2}})
        insertPack(*session, p);
    Cursor c = session->openTable("info");
    c.setCurrentIndex("fldTimeIdx");
    ASSERT_TRUE(c.moveFirst());
    // Folders ascend from deleted over submit to upload, with Upload sorted among the last. There
    // the time falls from 7 over 5 to 2, and the tie at 5 between b1 and b2 goes by id, not by the
    // order of insertion.
    std::vector<std::string> expected{"a1", "d4", "c3", "b1", "b2", "e5"};
    EXPECT_EQ(collectIds(c, true), expected);
    std::string oracle = sqliteOracle(dbFile(), "SELECT id FROM info ORDER BY folder COLLATE NOCASE, time DESC, id COLLATE NOCASE;");
    EXPECT_EQ(oracle, "a1\nd4\nc3\nb1\nb2\ne5\n");
    EXPECT_EQ(c.seek(Key().text("x"), SeekOp::GE), SeekResult::NotFound);
}

TEST_F(CursorTest, SeekWithUpperRangeStaysInsideItsFolder)
{
    // Times run from 100 to 139, so u39 is the newest and comes first in the index. The rows s1
    // and v1 lie just before and after the folder and must not show up.
    for (int i = 0; i < 40; ++i)
        insertPack(*session, {"u" + std::to_string(i), "upload", 0, 100 + i});
    insertPack(*session, {"s1", "submit", 0, 50});
    insertPack(*session, {"v1", "uploaded", 0, 500});
    Cursor c = session->openTable("info");
    c.setCurrentIndex("fldTimeIdx");

    struct Case {
        const char* name;
        Key start;
        std::vector<std::string> firstIds;
        std::size_t count;
        SeekResult result;
    };
    // The index falls by time. From 120 the walk covers 120 down to 100, which is 21 rows. 1000 is
    // newer than the upload rows, so the seek lands on u39 and all 40 follow. 99 is older than
    // they are, so it lands on v1, beyond the folder, and the range holds nothing.
    std::vector<Case> cases{
        {"folder start", Key().text("upload").limit(KeyLimit::FullColumnStart), {"u39", "u38"}, 40, SeekResult::Found},
        {"start time", Key().text("UPLOAD").integer(120), {"u20", "u19"}, 21, SeekResult::Found},
        {"start time between rows", Key().text("upload").integer(1000), {"u39"}, 40, SeekResult::NotEqual},
        {"start time before oldest", Key().text("upload").integer(99), {}, 0, SeekResult::NotEqual},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(c.seek(k.start, SeekOp::GE), k.result);
        // The end lies behind the last upload row yet before uploaded, though that name begins
        // with the same letters. False says that the current row is already past the end.
        bool inside = c.setUpperRange(Key().text("upload").limit(KeyLimit::FullColumnEnd), true);
        EXPECT_EQ(inside, k.count > 0);
        auto ids = inside ? collectIds(c, true) : std::vector<std::string>{};
        EXPECT_EQ(ids.size(), k.count);
        for (std::size_t i = 0; i < k.firstIds.size() && i < ids.size(); ++i)
            EXPECT_EQ(ids[i], k.firstIds[i]);
        for (const auto& id : ids)
            EXPECT_EQ(id[0], 'u');
    }
    // The seek lands on s1 in submit, the next folder in order, which is already past the end of
    // the range.
    EXPECT_EQ(c.seek(Key().text("nothing").limit(KeyLimit::FullColumnStart), SeekOp::GE), SeekResult::NotEqual);
    EXPECT_FALSE(c.setUpperRange(Key().text("nothing").limit(KeyLimit::FullColumnEnd), true));
    c.removeRange();
    c.removeRange();
}

TEST_F(CursorTest, NarrowingTheRangeMidWalkStopsAtTheNewEnd)
{
    for (int i = 0; i < 40; ++i)
        insertPack(*session, {"u" + std::to_string(i), "upload", 0, 100 + i});
    Cursor c = session->openTable("info");
    c.setCurrentIndex("fldTimeIdx");
    ASSERT_EQ(c.seek(Key().text("upload").limit(KeyLimit::FullColumnStart), SeekOp::GE), SeekResult::Found);
    ASSERT_TRUE(c.setUpperRange(Key().text("upload").limit(KeyLimit::FullColumnEnd), true));
    // Past the first batches, so that rows come from reads bounded by the first range.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(c.moveNext());
    EXPECT_EQ(c.retrieveText(c.columnId("id")), "u19");
    // The end moves up to time 110, which belongs to u10. That row is still counted in, and so is
    // the current row u19, so ten ids remain.
    ASSERT_TRUE(c.setUpperRange(Key().text("upload").integer(110), true));
    EXPECT_EQ(collectIds(c, true), (std::vector<std::string>{"u19", "u18", "u17", "u16", "u15", "u14", "u13", "u12", "u11", "u10"}));
}

TEST_F(CursorTest, PrefixScanListsKeysThatBeginWithThePrefix)
{
    Cursor c = session->openTable("meta");
    ColumnId id = c.columnId("id"), blob = c.columnId("blob");
    for (const char* key : {"cfg/1", "CFG/2", "cfg", "cfh/1", "cf", "zz", "cfg/10"}) {
        c.prepareUpdate(UpdateKind::Insert);
        c.setText(id, key);
        c.setBinary(blob, "x", 1);
        c.update();
    }
    auto scan = [&](const std::string& prefix) {
        std::vector<std::string> keys;
        // NotFound means that no key sorts at or after the start. Another result may still be a
        // key without the prefix, which setUpperRange then turns down.
        if (c.seek(Key().text(prefix).limit(KeyLimit::PartialColumnStart), SeekOp::GE) == SeekResult::NotFound)
            return keys;
        if (prefix.empty())
            c.removeRange();
        else if (!c.setUpperRange(Key().text(prefix).limit(KeyLimit::PartialColumnEnd), true))
            return keys;
        return collectIds(c, true);
    };
    // Keys compare character by character, so cfg/10 comes before CFG/2.
    EXPECT_EQ(scan("cfg/"), (std::vector<std::string>{"cfg/1", "cfg/10", "CFG/2"}));
    EXPECT_EQ(scan("CFG"), (std::vector<std::string>{"cfg", "cfg/1", "cfg/10", "CFG/2"}));
    // The seek lands on zz, since cfh/1 sorts before cg; zz lies past the end, so the list is
    // empty.
    EXPECT_EQ(scan("cg"), std::vector<std::string>{});
    EXPECT_EQ(scan("").size(), 7u);
}

TEST_F(CursorTest, BadValuesAreRefusedNeverTruncated)
{
    Cursor c = session->openTable("info");
    c.prepareUpdate(UpdateKind::Insert);
    EXPECT_EQ(expectCode([&] { c.setText(c.columnId("id"), std::string(51, 'x')); }), err::ColumnTooBig);
    EXPECT_EQ(expectCode([&] { c.setText(c.columnId("id"), std::string("a\0b", 3)); }), err::InvalidParameter);
    std::string big(10485761, 'b');
    EXPECT_EQ(expectCode([&] { c.setBinary(c.columnId("blob"), big.data(), big.size()); }), err::ColumnTooBig);
    EXPECT_EQ(expectCode([&] { c.setLongLong(c.columnId("status"), 1); }), err::InvalidParameter);
    // The refused values did not end the prepared insert, so it can still take a valid id; 50
    // characters fit where 51 did not.
    c.setText(c.columnId("id"), std::string(50, 'x'));
    EXPECT_EQ(expectCode([&] { c.update(); }), err::NullInvalid); // folder, status, time missing
    // The failed update has used up the preparation, so a new prepareUpdate would be needed.
    EXPECT_EQ(expectCode([&] { c.update(); }), err::UpdateNotPrepared);
    EXPECT_EQ(expectCode([&] { c.seek(Key().text(std::string("a\0", 2)), SeekOp::EQ); }), err::InvalidParameter);
    EXPECT_EQ(expectCode([&] { c.seek(Key().integer(3), SeekOp::EQ); }), err::InvalidParameter);
    EXPECT_EQ(expectCode([&] { c.retrieveText(0); }), err::NoCurrentRecord);
    EXPECT_EQ(expectCode([&] { c.setCurrentIndex("fldStaIdx"); }), err::IndexNotFound);
    EXPECT_EQ(expectCode([&] { c.columnId("received"); }), err::ColumnNotFound);
    EXPECT_EQ(expectCode([&] { session->openTable("nope"); }), err::ObjectNotFound);
    EXPECT_EQ(sqliteOracle(dbFile(), "SELECT count(*) FROM info;"), "0\n");
}

TEST_F(CursorTest, LongValuesOverwriteAndEmptyStoresNull)
{
    Cursor c = session->openTable("meta");
    ColumnId id = c.columnId("id"), blob = c.columnId("blob");
    std::string large(100000, 'L');
    // A NUL inside the value shows that its given length counts and that nothing stops at the
    // first zero byte.
    large[777] = '\0';
    c.prepareUpdate(UpdateKind::Insert);
    c.setText(id, "k");
    c.setBinary(blob, large.data(), large.size());
    c.update();
    ASSERT_EQ(c.seek(Key().text("K"), SeekOp::EQ), SeekResult::Found);
    EXPECT_EQ(c.retrieveSize(blob), large.size());
    Bytes read = c.retrieveBinary(blob);
    EXPECT_EQ(std::string(read.begin(), read.end()), large);

    // Only the blob is set, so Replace must keep the id of the current row; the SQL below still
    // reads k.
    c.prepareUpdate(UpdateKind::Replace);
    c.setBinary(blob, "short", 5);
    c.update();
    read = c.retrieveBinary(blob);
    EXPECT_EQ(std::string(read.begin(), read.end()), "short");
    c.prepareUpdate(UpdateKind::Replace);
    c.setBinary(blob, nullptr, 0);
    c.update();
    EXPECT_TRUE(c.retrieveBinary(blob).empty());
    EXPECT_EQ(sqliteOracle(dbFile(), "SELECT id, blob IS NULL FROM meta;"), "k|1\n");

    c.deleteCurrent();
    EXPECT_EQ(expectCode([&] { c.retrieveBinary(blob); }), err::NoCurrentRecord);
    EXPECT_FALSE(c.moveFirst());
}

// Views and copies read the same bytes, for inline, long (read on demand) and null
// values alike, also after a long value read grew the cursor's storage.
TEST_F(CursorTest, ViewsReadTheSameBytesAsCopies)
{
    Cursor c = session->openTable("meta");
    ColumnId id = c.columnId("id"), blob = c.columnId("blob");
    std::string large(50000, 'L');
    large[123] = '\0';
    const std::vector<std::pair<std::string, std::string>> rows{{"a", "small"}, {"b", large}, {"c", ""}, {"d", std::string(4097, 'x')}, {"e", "tail"}};
    for (const auto& [key, value] : rows) {
        c.prepareUpdate(UpdateKind::Insert);
        c.setText(id, key);
        c.setBinary(blob, value.data(), value.size());
        c.update();
    }
    // The keys were inserted in sorted order, so the walk meets the rows in the order of the list.
    ASSERT_TRUE(c.moveFirst());
    for (const auto& [key, value] : rows) {
        SCOPED_TRACE(key);
        EXPECT_EQ(c.retrieveSize(blob), value.size());
        EXPECT_EQ(c.retrieveBinaryView(blob), value);
        Bytes copy = c.retrieveBinary(blob);
        EXPECT_EQ(std::string(copy.begin(), copy.end()), value);
        EXPECT_EQ(c.retrieveTextView(id), key);
        EXPECT_EQ(c.retrieveText(id), key);
        c.moveNext();
    }
    EXPECT_FALSE(c.isOnRow());
}

TEST_F(CursorTest, DeleteWhileWalkingContinuesWithTheNextRow)
{
    // Starting at 100 gives each number three digits, so text order equals numeric order.
    for (int i = 0; i < 50; ++i)
        insertPack(*session, {"p" + std::to_string(100 + i), "f", 0, i});
    Cursor c = session->openTable("info");
    ASSERT_TRUE(c.moveFirst());
    int kept = 0;
    // After a delete, moveNext must go to the row behind the gap: time 0 goes, time 1 is next and
    // is kept. Skipping a row would upset the count of 25.
    do {
        std::int64_t time = c.retrieveLongLong(c.columnId("time")).value();
        if (time % 2 == 0)
            c.deleteCurrent();
        else
            ++kept;
    } while (c.moveNext());
    EXPECT_EQ(kept, 25);
    // 25 rows whose remainders add up to 25 are all odd, so no even time survived.
    EXPECT_EQ(sqliteOracle(dbFile(), "SELECT count(*), sum(time % 2) FROM info;"), "25|25\n");
}

TEST_F(CursorTest, OldLayoutCanBeMigrated)
{
    // An old table: no "time" column, a status index; migration adds the column with a
    // default, drops the old index and builds the listing index.
    TableDef old{"old", {{"id", ColumnType::Text, 50, true, {}}, {"folder", ColumnType::Text, 50, true, {}}, {"status", ColumnType::Long, 4, true, {}}},
                 {{"idIdx", {{"id", false}}, true, true}, {"fldStaIdx", {{"folder", false}, {"status", false}}, false, false}}};
    session->createTable(old);
    Cursor c = session->openTable("old");
    for (int i = 0; i < 3; ++i) {
        c.prepareUpdate(UpdateKind::Insert);
        c.setText(c.columnId("id"), "id" + std::to_string(i));
        c.setText(c.columnId("folder"), "upload");
        c.setLong(c.columnId("status"), i);
        c.update();
    }
    EXPECT_FALSE(c.findColumn("time"));
    // One transaction holds the whole change, so other sessions see the old layout or the new one,
    // never a mix.
    session->beginTransaction();
    // The column may not be null, so the three existing rows need the default 0 until the loop
    // fills them.
    c.addColumn({"time", ColumnType::LongLong, 8, true, std::int64_t{0}});
    c.deleteIndex("fldStaIdx");
    EXPECT_EQ(expectCode([&] { c.deleteIndex("fldStaIdx"); }), err::IndexNotFound);
    ASSERT_TRUE(c.moveFirst());
    do {
        c.prepareUpdate(UpdateKind::Replace);
        // Status 0, 1 and 2 give times 10, 20 and 30, so id2 becomes the newest and leads the
        // listing below.
        c.setLongLong(c.columnId("time"), 10 * (*c.retrieveLong(c.columnId("status")) + 1));
        c.update();
    } while (c.moveNext());
    c.createIndex({"fldTimeIdx", {{"folder", false}, {"time", true}}, false, false});
    session->commitTransaction();

    // Opened after the commit, so it shows the committed layout rather than what c has kept.
    Cursor fresh = session->openTable("old");
    EXPECT_TRUE(fresh.hasIndex("fldTimeIdx"));
    EXPECT_FALSE(fresh.hasIndex("fldStaIdx"));
    fresh.setCurrentIndex("fldTimeIdx");
    ASSERT_TRUE(fresh.moveFirst());
    EXPECT_EQ(collectIds(fresh, true), (std::vector<std::string>{"id2", "id1", "id0"}));
    std::string schema = sqliteOracle(dbFile(), ".schema old");
    EXPECT_NE(schema.find("\"time\" INTEGER NOT NULL DEFAULT 0"), std::string::npos) << schema;
    EXPECT_EQ(schema.find("fldStaIdx"), std::string::npos) << schema;
}

} // namespace
} // namespace esl::test
