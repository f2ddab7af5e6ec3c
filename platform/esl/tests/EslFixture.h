#pragma once

#include "platform/esl/Cursor.h"
#include "platform/esl/Error.h"
#include "platform/esl/Instance.h"
#include "platform/esl/Session.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace esl::test {

// A fresh folder per test, removed afterwards.
using TempFolder = testfs::TempDir;

// The schema the database server keeps its records in: "info" with a unique primary
// index on "id" and a listing index (folder ascending, time descending), and "meta"
// of keyed long values.
TableDef infoTable();
TableDef metaTable();

struct Pack {
    std::string id;
    std::string folder;
    std::int32_t status = 0;
    std::int64_t time = 0;
};
// Inserts one row of "info" outside any transaction.
void insertPack(Session& session, const Pack& pack);
// Reads id of each row from the cursor's position while moveNext succeeds.
std::vector<std::string> collectIds(Cursor& cursor, bool includeCurrent);

// Runs the sqlite3 command on file with one SQL text (fixed argv, no shell) and returns its
// standard output; fails the test when it does not end within 30 seconds.
std::string sqliteOracle(const std::filesystem::path& file, const std::string& sql);

// An instance with a database "vldb.edb" created in folder/db.
class EslTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    InstanceOptions options() const;
    std::filesystem::path dbFile() const { return folder.path() / "db" / "vldb.edb"; }
    int expectCode(const std::function<void()>& work);

    TempFolder folder;
    std::unique_ptr<Instance> instance;
    std::unique_ptr<Session> session;
};

} // namespace esl::test
