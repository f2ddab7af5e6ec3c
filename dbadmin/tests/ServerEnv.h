#pragma once
// A database server for the tool's tests, in the test's own network namespace on the
// fixed port the tool uses by default, with its backup folder in a temporary folder and
// no grace time for fresh page data in a cleanup;
// databases are seeded and read back through the client library, never the tool.

#include "tests/support/dbserver/DBServerProcess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dbtool {

inline const std::string TOOL_PORT = "45678";

class ServerEnv {
public:
    // A server on port (45678 unless given) with its own program-data folder. Backups
    // may go into its backup folder and the allowed folders (all of root unless given).
    explicit ServerEnv(const std::filesystem::path& root, const std::string& port = TOOL_PORT,
                       std::optional<std::vector<std::filesystem::path>> allowedBackupFolders = {});

    const std::filesystem::path& programData() const { return programData_; }
    const std::filesystem::path& backupFolder() const { return backups_; }
    const std::string& port() const { return port_; }
    testdb::DBServerProcess& process() { return *server_; }
    std::string log() const { return server_->log(); }
    // Starts the server again on its folder, after it was ended (and reaped).
    void restart();

    // Creates the database when missing and stores one page-data file in it.
    void seedPage(const std::string& db, const std::string& doc, const std::string& page, const std::string& bytes);
    // The page's bytes; the transport's failure text when it cannot be read.
    std::string readPage(const std::string& db, const std::string& doc, const std::string& page);

private:
    std::filesystem::path programData_;
    std::filesystem::path backups_;
    std::string port_;
    std::optional<testdb::DBServerProcess> server_;
};

} // namespace dbtool
