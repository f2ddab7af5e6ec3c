#pragma once
// The operator simulator (enrolled node, SMTP sink), a real database server holding a
// user's mailing database, and the upload scheduler over both: the world of the mailing
// upload tests.

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/tests/OwnProgramData.h"
#include "service/jobs/UploadPack.h"
#include "service/jobs/Uploader.h"
#include "service/jobs/tests/PushWorld.h"
#include "shared/foundation/Platform.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tools/vldemo/Mailings.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace uploadtest {

// Each test process gets a system folder of its own below the program's scratch folder:
// the temporary containers of tests running side by side must not meet. Made before
// anything asks for a folder (the first base of the fixture).
using OwnDataFolder = OwnProgramData;

inline constexpr const char* kOwner = "u=ann/o=sales/a=acme";
inline constexpr std::size_t kPageSize = 20000;

// The database server of the world; its log names every record update (ExtraLog).
struct LoggingDBServer {
    // extra: more settings, as JSON members starting with a comma.
    explicit LoggingDBServer(const std::string& extra = "")
    {
        testdb::DBServerProcess::writeConfig(temp.path(), R"({"ServerPort": 0, "ExtraLog": true)" + extra + "}");
        process.emplace(temp.path());
    }
    const std::string& port() const { return process->port(); }
    std::string log() const { return process->log(); }

    testfs::TempDir temp;
    std::optional<testdb::DBServerProcess> process;
};

struct UploadWorld {
    static vlopsim::OpSim::Options simOptions(const boost::filesystem::path& store)
    {
        vlopsim::OpSim::Options options = pushtest::simOptions();
        options.store = store;
        return options;
    }

    // dbSettings: more settings of the database server (see LoggingDBServer).
    explicit UploadWorld(const std::string& dbSettings = "") : server(dbSettings), push(simOptions(store.path()))
    {
        // The operator's automatic status entry would hide what the service wrote.
        push.sim.op().setAutoAccept(false);
        push.cfg.dbPort = server.port();
    }
    ~UploadWorld()
    {
        push.sim.releaseHeld();
        uploader.requestStop();
        uploader.waitStopped();
    }

    std::string dbAddress() const { return "127.0.0.1:" + server.port(); }

    // A mailing of `pages` pages waiting for upload in database `db`; its id.
    std::string seed(std::size_t pages, const std::string& owner = kOwner, const std::string& db = "ann",
                     std::int64_t time = 0)
    {
        auto job = vldemo::uploadMailing(owner, pages);
        if (time)
            job->timeStamp = time;
        std::vector<SharedMemBuffer> data;
        for (std::size_t i = 0; i < pages; ++i)
            data.push_back(vldemo::demoPage(i, kPageSize));
        vldemo::storeMailing(*proxy(db), *job, data);
        return job->id;
    }
    vldemo::StoredMailing read(const std::string& id, const std::string& db = "ann")
    {
        return vldemo::readMailing(*proxy(db), id);
    }
    // Waits until the mailing's status is `status` (true) or 20 s passed.
    bool waitStatus(const std::string& id, long status, const std::string& db = "ann")
    {
        return pushtest::waitUntil([&] { return read(id, db).status == status; }, std::chrono::seconds(20));
    }
    // The ids the scheduler lists, in the database's order.
    std::vector<std::string> listing(const std::string& db = "ann")
    {
        Ipc::DB::GetPackInfos::ConstrArgs args;
        auto exchange = std::make_shared<testdb::DBExchange>();
        args.processor = exchange;
        const std::string folder = "upload";
        args.folder = &folder;
        args.minStatus = -3;
        args.maxStatus = -1;
        auto list = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
        EXPECT_EQ(exchange->run(*proxy(db), list), "");
        std::vector<std::string> ids;
        for (const auto& info : list->resp())
            ids.push_back(info.id);
        return ids;
    }
    std::unique_ptr<Ipc::SvcProxy>& proxy(const std::string& db)
    {
        auto& slot = proxies[db];
        if (!slot)
            slot = testdb::dbProxy(server.port(), db);
        return slot;
    }
    // Both operator addresses lead to the first site, so scripted faults meet every call.
    void oneSite() { push.cfg.inetCfg.srvUrl2 = push.cfg.inetCfg.srvUrl; }
    static boost::filesystem::path tmpFolder() { return Platform::inst().vellomarSystemConfigDir() / "Tmp"; }
    // Temporary containers of the mailing (the tests of one program share the folder).
    static std::size_t tmpFiles(const std::string& id)
    {
        if (!boost::filesystem::is_directory(tmpFolder()))
            return 0;
        const std::string prefix = VLSvc::UploadPack::tempFilePrefix(id) + "_";
        std::size_t n = 0;
        for (auto it = boost::filesystem::directory_iterator(tmpFolder()); it != boost::filesystem::directory_iterator();
             ++it)
            n += it->path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    LoggingDBServer server;
    // Each confirmed upload as <store>/<session>/<file name>.
    testfs::TempDir store;
    pushtest::PushWorld push;
    std::map<std::string, std::unique_ptr<Ipc::SvcProxy>> proxies;
    std::atomic<int> statusChecks{0};
    VLSvc::Uploader uploader{push.cfg, push.proxies,
                             VLSvc::UploaderHooks{.requestSvcStop = {},
                                                  .checkStatusIfNotQueued = [this](const std::string&,
                                                                                   const std::string&) {
                                                      ++statusChecks;
                                                  }}};
};

} // namespace uploadtest
