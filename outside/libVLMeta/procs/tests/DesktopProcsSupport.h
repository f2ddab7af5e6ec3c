#pragma once
// A database server with mailings in it, for the desktop procedures' tests.

#include "outside/libVLMeta/model/CVLJob.h"

#include "outside/libVLDB/PackCmds.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktoptest {

using PageKey = std::pair<std::string, std::string>;

// The (document, page) pairs a copy of the mailing walks, in its order.
std::vector<PageKey> pagesOf(const CVLJob& job);
// The stored form of a page: made-up page bytes, wrapped as the database keeps them.
SharedMemBuffer pageBytes(const PageKey& page);

// A database server of the test's own, in a temporary folder (its backups land there).
class SeededDB : public ::testing::Test {
protected:
    SeededDB();
    void SetUp() override { ASSERT_TRUE(server_->listening()); }

    std::string run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd) { return exchange_->run(proxy, cmd); }
    // Stores the mailing's record and metadata and, with pages, every page it names.
    void store(Ipc::SvcProxy& proxy, const CVLJob& job, bool pages);
    std::shared_ptr<Ipc::DB::GetPack> load(Ipc::SvcProxy& proxy, const std::string& id);
    std::string pageData(Ipc::SvcProxy& proxy, const PageKey& page);
    bool stored(Ipc::SvcProxy& proxy, const std::string& id) { return load(proxy, id)->respOK(); }

    testfs::TempDir serverData_;
    std::optional<testdb::DBServerProcess> server_;
    std::unique_ptr<Ipc::SvcProxy> proxy_;
    std::shared_ptr<testdb::DBExchange> exchange_ = std::make_shared<testdb::DBExchange>();
};

} // namespace desktoptest
