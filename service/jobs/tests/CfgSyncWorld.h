#pragma once
// A configuration database on a real database server that logs every part it stores or
// erases, a service configuration pointing at it, and helpers to seed and read parts.

#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/core/SvcStateChangeI.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace cfgsync {

// An owner whose stop flag a test sets.
struct Owner : VLSvc::SvcStateChangeI {
    const char* name() const override { return "TestOwner"; }
    void waitStopped() override {}
};

struct CfgDB {
    CfgDB()
    {
        testdb::DBServerProcess::writeConfig(dbDir.path(), R"({"ServerPort": 0, "ExtraLog": true})");
        server.emplace(dbDir.path());
    }

    // A service configuration file that points at this server.
    boost::filesystem::path configFile(const testfs::TempDir& dir, const std::string& extra = "") const
    {
        const auto file = dir.path() / "VLService.json";
        std::ofstream(file) << R"({"DBHost":"127.0.0.1","DBPort":")" << server->port() << '"' << extra << "}";
        return boost::filesystem::path(file.string());
    }

    void seed(const std::string& key, const std::string& value)
    {
        auto proxy = testdb::dbProxy(server->port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        // The command is the value's only holder: its count is not atomic, and the command
        // is dropped on the transport's thread.
        json::Value v = value == "null" ? json::NULL_VALUE : json::Value(json::strToObject(value));
        ASSERT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, key, std::move(v))), "");
    }

    // Every stored key, sorted.
    std::vector<std::string> keys()
    {
        auto proxy = testdb::dbProxy(server->port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        auto cmd = std::make_shared<Ipc::DB::CfgIds>(ex, "");
        EXPECT_EQ(ex->run(*proxy, cmd), "");
        std::vector<std::string> keys = cmd->resp();
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // The stored value as compact JSON; "" when none.
    std::string part(const std::string& key)
    {
        auto proxy = testdb::dbProxy(server->port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        auto cmd = std::make_shared<Ipc::DB::GetCfgPart>(ex, key);
        EXPECT_EQ(ex->run(*proxy, cmd), "");
        if (cmd->resp().isEmpty() || cmd->resp().isNull())
            return "";
        std::string text;
        json::appendCompact(text, cmd->resp().asObject());
        return text;
    }

    // The parts the server stored ("+key") and erased ("-key"), in the order it did so.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        std::istringstream log(server->log());
        const std::string stored = " Stored metadata for key ";
        const std::string erased = " Deleted metadata for ";
        for (std::string line; std::getline(log, line);) {
            if (auto at = line.find(stored); at != std::string::npos)
                out.push_back("+" + line.substr(at + stored.size(), line.find(" size:") - at - stored.size()));
            else if (auto del = line.find(erased); del != std::string::npos)
                out.push_back("-" + line.substr(del + erased.size()));
        }
        return out;
    }

    testfs::TempDir dbDir;
    std::optional<testdb::DBServerProcess> server;
};

} // namespace cfgsync
