#include "platform/esl/tests/EslFixture.h"

#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace esl::test {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "esl-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TableDef infoTable()
{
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
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string fileArg = file.string();
    std::vector<char*> argv{const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), fileArg.data(), const_cast<char*>(sql.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        ADD_FAILURE() << "cannot start sqlite3";
        return {};
    }
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "sqlite3 did not finish within 30 seconds";
            break;
        }
        char buf[4096];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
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
    return 0;
}

} // namespace esl::test
