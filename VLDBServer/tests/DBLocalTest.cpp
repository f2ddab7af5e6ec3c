/*
 * Exercises DB::DBLocal on real database folders: connecting, listing packs, use records, metadata
 * blobs, page files and the upgrade of an old table layout. The fixture gives each of its tests an
 * empty database named after the test; the tests write through that connection and read back
 * through it or through a second one. Connections to one database in this process share an
 * instance in DBInstances, whose status text tells how many there are. The migration test builds
 * its tables with the engine directly and connects through DBLocal only after that engine is
 * closed.
 */
#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBLocal.h"
#include "VLDBServer/Settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Ipc::PackInfo;
using Ipc::UseInfo;

// A fresh database per test, named after the test.
class Local : public ::testing::Test {
protected:
    Local()
    {
        name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Folder names of databases are in lower case, so the name has to match before it is used
        // for dbFolder(). The cast to unsigned char is needed because tolower() is undefined for
        // negative values.
        for (char& c : name_)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Removes what an earlier run left under this name. It has to happen before the connection
        // opens the files.
        fs::remove_all(DBServer::Settings::inst().dbFolder(name_));
        db_ = std::make_unique<DB::DBLocal>(name_, "test");
        // ASSERT_TRUE cannot be used in a constructor, so a failed init() is recorded and the test
        // body still runs.
        EXPECT_TRUE(db_->init(false));
    }

    PackInfo pack(const std::string& id, const std::string& folder, long status, std::int64_t time)
    {
        return PackInfo(id, folder, status, 0, 0, 0, time, 0, 0, "title " + id, "", {}, "");
    }
    // Keeps the order of the list, so comparing the result also checks the sorting.
    std::vector<std::string> ids(const DB::DBLocal::InfoList& list)
    {
        std::vector<std::string> out;
        for (const auto& info : *list)
            out.push_back(info.id);
        return out;
    }

    std::string name_;
    std::unique_ptr<DB::DBLocal> db_;
};

TEST(LocalConnect, MustExistOnMissingDatabaseCreatesNothing)
{
    DB::DBLocal db("NeverSeen", "test");
    // With true, init() only opens what exists: it returns false and leaves no folder behind. The
    // fixture passes false to have the database created.
    EXPECT_FALSE(db.init(true));
    EXPECT_FALSE(fs::exists(DBServer::Settings::inst().dbFolder("neverseen")));
    // The name becomes a folder name, so one with a separator is refused already in the
    // constructor.
    EXPECT_THROW(DB::DBLocal("a/b", "test"), DB::DBExc);
}

TEST_F(Local, CreatesOnceAndSecondConnectionReusesTheInstance)
{
    EXPECT_TRUE(fs::exists(db_->dbFolder() + "vldb.edb"));
    DB::DBLocal second(name_, "test2");
    EXPECT_TRUE(second.init(true));
    EXPECT_EQ(DBInstances::inst().status(name_), "active (2 client connections)");
    // Written through one connection and read through the other, which shows that both work on the
    // same data.
    db_->UpdateInfo(pack("p1", "upload", -3, 5));
    ASSERT_TRUE(second.InfoFor("p1"));
    EXPECT_EQ(second.InfoFor("p1")->title, "title p1");
}

TEST_F(Local, ListingCases)
{
    // "attach" and "zeta" sort before and after "upload", so a listing that runs past either end
    // of its folder would show a1 or z1.
    db_->UpdateInfo(pack("a1", "attach", 100, 50));
    for (auto [id, status, time] : std::vector<std::tuple<const char*, long, std::int64_t>>{
             {"u1", -3, 10}, {"u2", -2, 20}, {"u3", -1, 30}, {"u4", 0, 40}})
        db_->UpdateInfo(pack(id, "upload", status, time));
    db_->UpdateInfo(pack("z1", "zeta", 5, 60));

    struct Case {
        const char* label;
        std::string folder;
        // 0 means no limit.
        std::uint64_t max;
        // An inclusive upper bound, as the list runs from newest to oldest: start 30 gives u3
        // (30), u2 and u1, but not u4 (40). 0 starts at the newest.
        std::int64_t start;
        std::unordered_set<std::string> skip;
        // The lower bound is inclusive and the upper one exclusive: -2 to 0 gives u2 (-2) and u3
        // (-1), but neither u1 (-3) nor u4 (0).
        long minStatus, maxStatus;
        // Within a folder the newest comes first. With all folders the folder name sorts before
        // the time, so a1 (50) precedes u4 (40), and z1 comes last although it is the newest.
        std::vector<std::string> expected;
        // True only when the limit cut the list: 2 of 4 leaves more, 4 of 4 does not. A skipped
        // pack does not use up the limit, so u4 skipped with limit 2 gives u3 and u2, with u1 left
        // over.
        bool more;
    } cases[] = {
        {"limit with more", "upload", 2, 0, {}, -10, 10, {"u4", "u3"}, true},
        {"limit without more", "upload", 4, 0, {}, -10, 10, {"u4", "u3", "u2", "u1"}, false},
        {"start time", "upload", 0, 30, {}, -10, 10, {"u3", "u2", "u1"}, false},
        {"status bounds", "upload", 0, 0, {}, -2, 0, {"u3", "u2"}, false},
        {"skip set does not count", "upload", 2, 0, {"u4"}, -10, 10, {"u3", "u2"}, true},
        {"empty folder", "submit", 0, 0, {}, -10, 1000, {}, false},
        {"all folders", "", 0, 0, {}, -10, 1000, {"a1", "u4", "u3", "u2", "u1", "z1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto [list, more] = db_->Infos(c.folder, c.max, c.start, c.skip, c.minStatus, c.maxStatus);
        EXPECT_EQ(ids(list), c.expected);
        EXPECT_EQ(more, c.more);
    }
}

TEST_F(Local, UseRecords)
{
    db_->UpdateInfo(pack("p", "upload", -3, 1));
    // Sends only a use record; the other fields carry their invalid markers.
    auto lock = [&](UseInfo::State state, const char* host, const char* user = "", std::uint32_t pid = 0) {
        return db_->UpdateInfo(PackInfo("p", Ipc::UseInfos{UseInfo(state, host, user, pid)}, PackInfo::LONG_INVALID,
                                        PackInfo::STR_INVALID, PackInfo::STR_INVALID));
    };
    lock(UseInfo::UPLOAD_LOCK, "A");
    // The same host may lock again, and still only one record exists.
    lock(UseInfo::UPLOAD_LOCK, "A");
    EXPECT_EQ(db_->InfoFor("p")->users.size(), 1u);
    try {
        lock(UseInfo::UPLOAD_LOCK, "B");
        FAIL();
    } catch (const DB::DBExc& e) {
        EXPECT_STREQ(e.what(), "Attept to lock for upload a pack which is already locked from another host.");
    }
    EXPECT_EQ(db_->InfoFor("p")->users.front().host, "A");

    const PackInfo open("p", Ipc::UseInfos{UseInfo(UseInfo::OPEN_PROCESSING, "H", "u", 7)}, PackInfo::LONG_INVALID,
                        PackInfo::STR_INVALID, PackInfo::STR_INVALID);
    // Opening twice with the same host, user and process must not add a second processing record.
    db_->PackMetadata(open);
    auto [full, meta] = db_->PackMetadata(open);
    EXPECT_EQ(full->users.size(), 2u); // the upload lock and one processing lock
    EXPECT_TRUE(meta.empty());

    // Closing names the same host, user and process id as the opening did, and ending the upload
    // names the host that holds the lock. After both, no record may remain.
    lock(UseInfo::CLOSE_PROCESSING, "H", "u", 7);
    lock(UseInfo::END_UPLOAD, "A");
    EXPECT_TRUE(db_->InfoFor("p")->users.empty());

    // An update that carries only some fields needs an existing pack, whereas the full record from
    // pack() creates one. Removing an unknown pack is no error.
    EXPECT_THROW(db_->UpdateInfo(PackInfo("missing", 5, PackInfo::STR_INVALID, PackInfo::STR_INVALID, PackInfo::TIME_INVALID)),
                 DB::DBExc);
    EXPECT_NO_THROW(db_->RemovePack("missing"));
    db_->RemovePack("p");
    EXPECT_FALSE(db_->InfoFor("p"));
}

TEST_F(Local, MetaBlobsAndDataFiles)
{
    const std::string cfg = R"({"a":1})";
    db_->SaveMetaBlob("x", 1, "part/1");
    // The second save under an id replaces the first.
    db_->SaveMetaBlob(cfg.data(), cfg.size(), "part/1");
    db_->SaveMetaBlob("y", 1, "part/2");
    db_->SavePackMeta(pack("pk", "draft", 102, 1), "meta", 4);
    const esl::Bytes loaded = db_->LoadMetaBlob("part/1");
    EXPECT_EQ(std::string(loaded.begin(), loaded.end()), cfg);
    EXPECT_THAT(db_->MetaBlobsWithPrefix("part/"), ::testing::ElementsAre("part/1", "part/2"));
    // An empty prefix matches every id. "pk" is among them because SavePackMeta() stores its data
    // in the same table under the pack's id.
    EXPECT_THAT(db_->MetaBlobsWithPrefix(""), ::testing::ElementsAre("part/1", "part/2", "pk"));
    EXPECT_TRUE(db_->MetaBlobsWithPrefix("none").empty());
    EXPECT_TRUE(db_->RemoveMetaBlob("part/1"));
    // The result tells whether there was anything to remove. Loading a missing metadata blob then
    // gives an empty one, unlike a missing page below, which throws.
    EXPECT_FALSE(db_->RemoveMetaBlob("part/1"));
    EXPECT_TRUE(db_->LoadMetaBlob("part/1").empty());
    // One character more than the 255 that an id may have.
    EXPECT_THROW(db_->SaveMetaBlob("x", 1, std::string(256, 'k')), DB::DBExc);

    // A missing page is an error; a page stored empty is no error.
    EXPECT_THROW(db_->LoadDataBlob("doc", "page1"), DB::DataNotFound);
    db_->SaveDataBlob("", 0, "doc", "empty");
    EXPECT_EQ(db_->LoadDataBlob("doc", "empty").size(), 0u);
    db_->SaveDataBlob("old", 3, "doc", "page1");
    db_->SaveDataBlob("new!", 4, "doc", "page1");
    auto page = db_->LoadDataBlob("doc", "page1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data()), page.size()), "new!");
    // The document and the page each become one component of a path, so both refuse empty names,
    // dot names and separators.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
        EXPECT_THROW(db_->SaveDataBlob("x", 1, bad, "p"), DB::DBExc) << bad;
        EXPECT_THROW(db_->SaveDataBlob("x", 1, "doc", bad), DB::DBExc) << bad;
    }
    // The fixture clears only its own database; a target left by an earlier run would already hold
    // the page.
    fs::remove_all(DBServer::Settings::inst().dbFolder("otherdb"));
    db_->moveDocToDB("doc", "OtherDB");
    EXPECT_TRUE(fs::exists(DBServer::Settings::inst().dbFolder("otherdb") + "d/doc/page1"));
    EXPECT_FALSE(fs::exists(db_->dataDir("doc")));
}

} // namespace

namespace {

// A database of the old layout: "info" without "time" and with "fldStaIdx"; the times
// stand under "received" in the blobs.
void buildOldLayout(const std::string& name)
{
    const auto& settings = DBServer::Settings::inst();
    fs::remove_all(settings.dbFolder(name));
    esl::InstanceOptions options;
    // The folders, the file prefix and the file name have to be those DBLocal uses, or the test
    // would not open this database.
    options.systemFolder = settings.dbFolder(name);
    options.logFolder = settings.logFolder(name);
    options.baseName = settings.DBFilesPrefix;
    // The locals are destroyed in reverse order, so the cursor and the session go before the
    // engine, and the files are closed when the function returns.
    esl::Instance engine(options);
    engine.createDatabase(settings.dbFolder(name) + settings.DBFileName);
    auto session = engine.beginSession();
    session->createTable({"info",
                          {{"id", esl::ColumnType::Text, 50, true, {}},
                           {"folder", esl::ColumnType::Text, 50, true, {}},
                           {"status", esl::ColumnType::Long, 4, true, {}},
                           {"blob", esl::ColumnType::LongBinary, 10485760, false, {}}},
                          {{"idIdx", {{"id"}}, true, true}, {"fldStaIdx", {{"folder"}, {"status"}}, false, false}}});
    session->createTable({"meta",
                          {{"id", esl::ColumnType::Text, 255, true, {}}, {"blob", esl::ColumnType::LongBinary, 0, false, {}}},
                          {{"idIdx", {{"id"}}, true, true}}});
    auto cursor = session->openTable("info");
    for (auto [id, blob] : std::vector<std::pair<std::string, std::string>>{
             {"old", R"({"received": 100})"}, {"new", R"({"received": 200})"}, {"none", ""}}) {
        // Each row needs its own prepareUpdate(), and its values are stored only by the update()
        // that ends it.
        cursor.prepareUpdate(esl::UpdateKind::Insert);
        cursor.setText(cursor.columnId("id"), id);
        cursor.setText(cursor.columnId("folder"), "upload");
        cursor.setLong(cursor.columnId("status"), -3);
        cursor.setBinary(cursor.columnId("blob"), blob.data(), blob.size());
        cursor.update();
    }
}

TEST(LocalMigration, OldLayoutGetsTimeColumnAndIndex)
{
    buildOldLayout("oldlayout");
    DB::DBLocal db("OldLayout", "test");
    ASSERT_TRUE(db.init(true));
    EXPECT_EQ(db.InfoFor("new")->time, 200);
    // An empty blob has no "received", so its time becomes 0 and the migration still succeeds.
    EXPECT_EQ(db.InfoFor("none")->time, 0);
    auto [list, more] = db.Infos("upload", 0, 0, {}, -10, 10);
    // All three rows are listed by the new times, 200 before 100 before 0.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].id, "new");
    EXPECT_EQ((*list)[1].id, "old");
    // The migration's own session must not remain counted as a client.
    EXPECT_EQ(DBInstances::inst().status("oldlayout"), "active (1 client connection)");
}

} // namespace
