#pragma once
// Mailings for the tool's tests: fixture mailings of the mailing library with their own
// ids, stored through the client library with every page they use, and read back the
// same way.

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/PackInfo.h"
#include "shared/ipc/SvcProxy.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dbtool {

using PageKey = std::pair<std::string, std::string>;

struct MailingSpec {
    MailingSpec() = default;
    MailingSpec(std::string id_, std::string folder_ = "completed", long status_ = 10, std::int64_t time_ = 0,
                std::string fixture_ = "extracted-3-letters.json", std::optional<int> pageCount_ = {})
        : id(std::move(id_)), folder(std::move(folder_)), status(status_), time(time_), fixture(std::move(fixture_)),
          pageCount(pageCount_)
    {
    }

    // 1 to 20 of A-Z, 0-9; replaces the fixture's mailing id (and so the id of its
    // letters document). Other documents keep their ids, so two mailings of a fixture
    // with attachments share their page data.
    std::string id;
    std::string folder = "completed";
    long status = 10;
    std::int64_t time = 0;
    std::string fixture = "extracted-3-letters.json";
    // Set: instead of the fixture, one letters document of that many pages (0: no
    // document, a mailing without page data).
    std::optional<int> pageCount;
};

// The stored page bytes of a page: a small metafile naming the page, compressed as the
// client stores it.
std::string pageBytes(const PageKey& page);

// A database of a server, used through pipelined commands.
class DbClient {
public:
    DbClient(const std::string& port, const std::string& db, Ipc::DB::Connect::OpenMode mode = Ipc::DB::Connect::CREATE);
    ~DbClient();

    // Sends the mailing's record and metadata and every page it uses; the pages it
    // uses are returned. Call flush() before relying on them.
    std::vector<PageKey> store(const MailingSpec& spec);
    void storePage(const PageKey& page, const std::string& bytes);
    // Stores the mailing's record with empty metadata, as a record whose metadata was
    // lost reads: the server then answers its metadata read as not found.
    void storeRecordOnly(const MailingSpec& spec);
    // Waits for every reply; "" when all arrived, else the first failure.
    std::string flush();

    // The records with a status from minStatus up to (not including) maxStatus.
    std::vector<Ipc::PackInfo> records(int minStatus = -4, int maxStatus = 121);
    // The stored metadata and record; none when the mailing is not there.
    std::optional<std::pair<std::string, Ipc::PackInfo>> mailing(const std::string& id);
    // The page's bytes; none when it cannot be read.
    std::optional<std::string> page(const PageKey& page);

private:
    class Replies;
    std::shared_ptr<Replies> replies_;
    std::unique_ptr<Ipc::SvcProxy> proxy_;
};

// The pages the mailing's metadata refers to.
std::vector<PageKey> pagesOf(const std::string& metadata);

} // namespace dbtool
