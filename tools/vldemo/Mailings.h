#pragma once
// Mailings in a user's mailing database as the printing side leaves them for upload, and
// what the database says about one: for the demo client, the run command and the tests.

#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/UseInfo.h"
#include "shared/foundation/SharedMemBuffer.h"
#include "shared/ipc/SvcProxy.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class CVLJob;

namespace vldemo {

// A connection to the database `name` on the server at "host[:port]" (default port 45678).
std::unique_ptr<Ipc::SvcProxy> dbProxy(const std::string& server, const std::string& name,
                                       Ipc::DB::Connect::OpenMode mode);

// A mailing of one letters document with one page per entry of `pages`, owned by the user
// configuration id `owner`, waiting for upload (folder "upload", status -3).
std::unique_ptr<CVLJob> uploadMailing(const std::string& owner, std::size_t pages);

// Stores the mailing's record and metadata, then each page's data as given (unchanged),
// in page order, through a connection bound to the database. Throws std::runtime_error
// naming the step that failed.
void storeMailing(Ipc::SvcProxy& db, const CVLJob& job, const std::vector<SharedMemBuffer>& pages);

// The (document id, page name) of every page of the mailing, in page order.
std::vector<std::pair<std::string, std::string>> pageKeys(const CVLJob& job);

struct StoredMailing {
    bool found = false;
    std::string id;
    std::string folder;
    long status = 0;
    std::string statusText;
    long pages = 0;
    Ipc::UseInfos users;
    std::string title;
    std::int64_t time = 0;
    std::int64_t submitTime = 0;
    std::int64_t receivedTime = 0;
};

// The mailing's record as stored (found false when there is none). Throws
// std::runtime_error when the database cannot be asked.
StoredMailing readMailing(Ipc::SvcProxy& db, const std::string& id);

// The stored mailing read into the model (null when there is none). Throws
// std::runtime_error when the database cannot be asked or the mailing cannot be read.
std::unique_ptr<CVLJob> readJob(Ipc::SvcProxy& db, const std::string& id);

// Page data as the printing side stores it: `size` bytes that differ from page to page,
// encoded as stored pages are ("TEZ", deflate).
SharedMemBuffer demoPage(std::size_t index, std::size_t size);

} // namespace vldemo
