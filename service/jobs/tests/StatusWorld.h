#pragma once
// A real database server holding one user's mailing database and the configuration
// database, the operator simulator (two sites, SMTP sink) on the service clock, a
// service configuration enrolled with it, and the status updater under test.

#include "outside/libVLDB/CfgCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "service/jobs/StatusUpdater.h"
#include "service/jobs/tests/PushWorld.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace statustest {

using namespace std::chrono_literals;
namespace bj = boost::json;

// One stored mailing as a test chooses it.
struct Mailing {
    std::string id;
    std::string folder;
    std::int32_t status = -1;
    std::string owner;
    std::int64_t submitTime = 0;
    std::int64_t receivedTime = 0;
};

// Counts the replies of commands sent back to back; failures are kept.
class Replies : public Ipc::DB::CmdProcessorDBI {
public:
    void expect(std::size_t n)
    {
        std::lock_guard lock(mutex_);
        left_ += n;
    }
    void dispatch(std::shared_ptr<Ipc::CmdI>) override { done(""); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        done(text.empty() ? "failed" : text);
        return false;
    }
    // "" when every reply came in time and none failed.
    std::string wait()
    {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, 60s, [this] { return left_ == 0; }))
            return "replies missing";
        return failure_;
    }

private:
    void done(const std::string& failure)
    {
        std::lock_guard lock(mutex_);
        if (!failure.empty() && failure_.empty())
            failure_ = failure;
        if (left_ > 0 && --left_ == 0)
            cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t left_ = 0;
    std::string failure_;
};

// Gives the model's mailing the test's choices.
inline void describe(CVLJob& job, const Mailing& m)
{
    job.id = m.id;
    job.folder = m.folder;
    job.status = m.status;
    job.userCfgId = m.owner;
    job.submitTime = m.submitTime;
    job.receivedTime = m.receivedTime;
    job.timeStamp = m.submitTime;
}

// Stores the mailings, built by the mailing model, in the database on the server.
inline void storeMailings(const std::string& port, const std::string& db, const std::vector<Mailing>& mailings)
{
    auto proxy = testdb::dbProxy(port, db);
    auto replies = std::make_shared<Replies>();
    replies->expect(mailings.size());
    for (const Mailing& m : mailings) {
        CVLJob job;
        describe(job, m);
        proxy->sendCmd(std::make_shared<Ipc::DB::SavePack>(replies, job.fullPackInf(), job.serialize()));
    }
    ASSERT_EQ(replies->wait(), "");
}

// The stored record; null when there is none.
inline std::shared_ptr<Ipc::PackInfo> storedRecord(const std::string& port, const std::string& db,
                                                   const std::string& id)
{
    auto proxy = testdb::dbProxy(port, db);
    auto ex = std::make_shared<testdb::DBExchange>();
    auto cmd = std::make_shared<Ipc::DB::GetPackInfo>(ex, id);
    EXPECT_EQ(ex->run(*proxy, cmd), "");
    return cmd->resp();
}

// Holds the simulator's answers to one kind of call until the test opens it (at most 15 s).
class Gate {
public:
    // In the simulator's handler: waits while the gate is shut.
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        cv_.notify_all();
        cv_.wait_for(lock, 15s, [this] { return open_; });
    }
    bool waitForCaller()
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 15s, [this] { return waiting_ > 0; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int waiting_ = 0;
    bool open_ = false;
};

// The answers given to status requests.
struct Answers {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> texts;

    VLSvc::StatusUpdater::ReplyFn reply()
    {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
            cv.notify_all();
        };
    }
    std::vector<std::string> wait(std::size_t n, std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, limit, [&] { return texts.size() >= n; });
        return texts;
    }
};

inline std::int64_t now() { return pushtest::serviceSeconds(); }

struct StatusWorld {
    static constexpr const char* USER_DB = "joe";

    StatusWorld()
    {
        testdb::DBServerProcess::writeConfig(dbDir.path());
        server.emplace(dbDir.path());
        cfg.dbHost = "127.0.0.1";
        cfg.dbPort = server->port();
        proxies.setConfig(cfg);
        updater = std::make_shared<VLSvc::StatusUpdater>(cfg, proxies);
    }
    ~StatusWorld()
    {
        updater->requestStop();
        updater->waitStopped();
    }

    std::string hostPort() const { return "127.0.0.1:" + server->port(); }

    // Stores the mailings in the user database, built by the mailing model.
    void store(const std::vector<Mailing>& mailings, const std::string& db = USER_DB)
    {
        storeMailings(server->port(), db, mailings);
    }

    // Stores a configuration part ("inet/a=acme", {...}).
    void storePart(const std::string& key, const std::string& value)
    {
        auto proxy = testdb::dbProxy(server->port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        json::Value v(json::strToObject(value));
        ASSERT_EQ(ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, key, std::move(v))), "");
    }

    std::shared_ptr<Ipc::PackInfo> record(const std::string& id) { return storedRecord(server->port(), USER_DB, id); }

    // A check with an answer: its error text, or "<no answer>".
    std::string check(const std::string& db = USER_DB)
    {
        Answers answers;
        updater->checkDB(hostPort(), db, answers.reply());
        const auto texts = answers.wait(1);
        return texts.empty() ? "<no answer>" : texts.front();
    }

    // The vlids of every get_vl_status call, in call order.
    std::vector<std::vector<std::string>> statusCalls() const
    {
        std::vector<std::vector<std::string>> calls;
        for (const vlopsim::JournalEntry& entry : sim.journal()) {
            if (entry.rpcMethod != "get_vl_status")
                continue;
            std::vector<std::string> ids;
            if (const auto* vlids = entry.params.as_object().if_contains("vlids"))
                for (const bj::value& id : vlids->as_array())
                    ids.emplace_back(id.as_string());
            calls.push_back(std::move(ids));
        }
        return calls;
    }

    std::vector<std::string> mailBodies() const
    {
        std::vector<std::string> bodies;
        for (const vlopsim::MailRecord& mail : sim.mails())
            bodies.push_back(mail.data);
        return bodies;
    }

    testfs::TempDir dbDir;
    std::optional<testdb::DBServerProcess> server;
    pushtest::PushWorld world;
    vlopsim::OpSim& sim = world.sim;
    VLSvc::Config& cfg = world.cfg;
    VLSvc::DBProxies& proxies = world.proxies;
    std::shared_ptr<VLSvc::StatusUpdater> updater;
};

} // namespace statustest
