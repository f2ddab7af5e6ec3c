/*
 * Starts a real database server on a given port and talks to it through short-lived client
 * connections. The constructor writes the configuration before it starts the process, and a
 * restart reuses that same folder, so the databases in it carry over. Seeding and reading each
 * open their own proxy and run one command through an exchange, whose result is a failure text
 * that is empty on success.
 */
#include "dbadmin/tests/ServerEnv.h"

#include "outside/libVLDB/DataCmds.h"
#include "tests/support/dbserver/DBExchange.h"

#include <gtest/gtest.h>

namespace dbtool {

namespace fs = std::filesystem;

ServerEnv::ServerEnv(const fs::path& root, const std::string& port,
                     std::optional<std::vector<fs::path>> allowedBackupFolders)
    : programData_(root / ("server-" + port)), backups_(root / ("backups-" + port)), port_(port)
{
    fs::create_directories(backups_);
    std::string allowed;
    // Builds the inside of a JSON array: folders /a and /b become "/a", "/b", with the comma put
    // before each entry but the first. Only an absent list falls back to root; a list given empty
    // stays empty.
    for (const auto& folder : allowedBackupFolders.value_or(std::vector<fs::path>{root}))
        allowed += (allowed.empty() ? "\"" : ", \"") + folder.string() + "\"";
    testdb::DBServerProcess::writeConfig(programData_, "{\"ServerPort\": " + port +
                                                           ", \"SuppressCleanupSecs\": 0, \"BackupFolder\": \"" +
                                                           backups_.string() + "\", \"AllowedBackupFolders\": [" +
                                                           allowed + "]}");
    server_.emplace(programData_);
    // EXPECT, because ASSERT returns from the function and cannot be used in a constructor.
    EXPECT_EQ(server_->port(), port) << "the test needs its own network namespace (NETNS)";
}

void ServerEnv::restart()
{
    // The old process object goes first, since the new one takes the same port and folder.
    server_.reset();
    server_.emplace(programData_);
    EXPECT_EQ(server_->port(), port_);
}

void ServerEnv::seedPage(const std::string& db, const std::string& doc, const std::string& page,
                         const std::string& bytes)
{
    auto proxy = testdb::dbProxy(port_, db, Ipc::DB::Connect::CREATE);
    auto exchange = std::make_shared<testdb::DBExchange>();
    const std::string failure = exchange->run(
        *proxy, std::make_shared<Ipc::DB::SetData>(exchange, doc, page, SharedMemBuffer::copyOf(bytes.data(), bytes.size())));
    // ASSERT leaves only this function: the calling test goes on with its failure recorded.
    ASSERT_EQ(failure, "") << log();
}

std::string ServerEnv::readPage(const std::string& db, const std::string& doc, const std::string& page)
{
    auto proxy = testdb::dbProxy(port_, db, Ipc::DB::Connect::EXISTING);
    auto exchange = std::make_shared<testdb::DBExchange>();
    auto get = std::make_shared<Ipc::DB::GetData>(exchange, doc, page);
    const std::string failure = exchange->run(*proxy, get);
    // The failure text takes the place of the page, so a caller's comparison fails and prints the
    // reason.
    if (!failure.empty())
        return failure;
    return std::string(reinterpret_cast<const char*>(get->resp().data()), get->resp().size());
}

} // namespace dbtool
