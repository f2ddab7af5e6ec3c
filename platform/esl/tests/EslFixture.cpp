/*
 * Builds the database that the tests run against and gives them shared helpers for rows and error
 * codes. SetUp opens an instance, creates the file and commits both tables in one transaction, so
 * a test starts with empty tables and an open session. insertPack and collectIds go through the
 * session and cursor API, while sqliteOracle reads the file from a separate process and so sees
 * just what was committed to it.
 */
#include "platform/esl/tests/EslFixture.h"

#include "platform/process/ChildProcess.h"

#include <chrono>

namespace esl::test {

TableDef infoTable()
{
    // The flag beside an index column means descending, so fldTimeIdx lists the rows of one folder
    // from the latest time to the earliest.
    return TableDef{"info",
                    {{"id", ColumnType::Text, 50, true, {}},
                     {"folder", ColumnType::Text, 50, true, {}},
                     {"status", ColumnType::Long, 4, true, {}},
                     {"time", ColumnType::LongLong, 8, true, {}},
                     {"blob", ColumnType::LongBinary, 10485760, false, {}}},
                    {{"idIdx", {{"id", false}}, true, true}, {"fldTimeIdx", {{"folder", false}, {"time", true}}, false, false}}};
}

TableDef metaTable()
{
    return TableDef{"meta", {{"id", ColumnType::Text, 255, true, {}}, {"blob", ColumnType::LongBinary, 0, false, {}}},
                    {{"idIdx", {{"id", false}}, true, true}}};
}

void insertPack(Session& session, const Pack& pack)
{
    Cursor c = session.openTable("info");
    c.prepareUpdate(UpdateKind::Insert);
    c.setText(c.columnId("id"), pack.id);
    c.setText(c.columnId("folder"), pack.folder);
    c.setLong(c.columnId("status"), pack.status);
    c.setLongLong(c.columnId("time"), pack.time);
    c.update();
}

std::vector<std::string> collectIds(Cursor& cursor, bool includeCurrent)
{
    std::vector<std::string> ids;
    ColumnId id = cursor.columnId("id");
    if (includeCurrent && cursor.isOnRow())
        ids.push_back(cursor.retrieveText(id).value_or("<null>"));
    while (cursor.moveNext())
        ids.push_back(cursor.retrieveText(id).value_or("<null>"));
    return ids;
}

std::string sqliteOracle(const std::filesystem::path& file, const std::string& sql)
{
    const std::string fileArg = file.string();
    const char* const argv[] = {"sqlite3", "-batch", fileArg.c_str(), sql.c_str(), nullptr};
    try {
        return platform::runCommand(argv, std::chrono::seconds(30)).output;
    } catch (const platform::SpawnError& e) {
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an
        // empty string.
        ADD_FAILURE() << "sqlite3: " << e.what();
        return {};
    }
}

InstanceOptions EslTest::options() const
{
    InstanceOptions o;
    o.systemFolder = folder.path() / "db";
    o.baseName = "vld";
    return o;
}

void EslTest::SetUp()
{
    instance = std::make_unique<Instance>(options());
    instance->createDatabase(dbFile());
    session = instance->beginSession();
    session->beginTransaction();
    session->createTable(infoTable());
    session->createTable(metaTable());
    session->commitTransaction();
}

void EslTest::TearDown()
{
    // The session came from the instance, so it goes first.
    session.reset();
    instance.reset();
}

int EslTest::expectCode(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Error& e) {
        return e.code();
    }
    // 0 means that work ran to its end; exceptions other than Error pass through to the test.
    return 0;
}

} // namespace esl::test
