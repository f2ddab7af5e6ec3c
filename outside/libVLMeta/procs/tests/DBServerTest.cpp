// The connection set and the database procedures against the real database server
// program: refused Connects, the temporary database of a start-up that found several
// nodes, and a mailing the server does not hold.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"
#include "outside/libVLMeta/procs/InitBaseProc.h"
#include "outside/libVLMeta/procs/PacksAndInfsProc.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"

#include "outside/libVLDB/PackCmds.h"
#include "servicelib/cfg/App.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Platform.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/svcstub/SvcFixtureStub.h"
#include "tests/support/svcstub/TestWait.h"

#include <algorithm>
#include <mutex>
#include <sstream>

namespace procstest {
namespace {

std::shared_ptr<Ipc::DB::GetPackInfos> listAll(std::shared_ptr<Ipc::CmdProcessorI> processor)
{
    return std::make_shared<Ipc::DB::GetPackInfos>(std::move(processor));
}

// The key that reads a mailing without changing its record.
Ipc::PackInfo readKey(const std::string& id)
{
    Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    key.status = Ipc::PackInfoPartial::LONG_INVALID;
    key.time = Ipc::PackInfoPartial::TIME_INVALID;
    return key;
}

class DBServerProcs : public ProxiesTestBase {
protected:
    void SetUp() override
    {
        ProxiesTestBase::SetUp();
        ASSERT_TRUE(server_.process().listening());
    }
    std::string dbHost() const { return "127.0.0.1:" + server_.port(); }
    Cfg::App app() const { return appFrom(R"({"m": 0, "db_host": ")" + dbHost() + "\"}"); }
    std::string run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd)
    {
        return exchange_->run(proxy, std::move(cmd));
    }

    testdb::ScratchDBServer server_;
    std::shared_ptr<testdb::DBExchange> exchange_ = std::make_shared<testdb::DBExchange>();
};

TEST_F(DBServerProcs, ARefusedConnectIsReportedWithTheServersText)
{
    Proxies::inst().init("", "ann");

    // The owned connections create their database; a name the server cannot hold is
    // refused, and the refusal's text reaches dbConnError.
    Proxies::inst().setDBConnection(app(), "bad/name");
    EXPECT_NE(run(Proxies::inst().dbProxy(), listAll(exchange_)), "");
    ASSERT_TRUE(vltest::eventually([] { return !Proxies::inst().dbConnError().empty(); }));
    EXPECT_EQ(Proxies::inst().dbConnError(), "Database name \"bad/name\" is invalid");

    // Another database is opened only when it exists: the server refuses a missing one
    // with its own text (logged), the command on that connection fails, and the owned
    // connections' state is left alone.
    Proxies::inst().setDBConnection(app(), nullptr);
    EXPECT_EQ(Proxies::inst().dbConnError(), "");
    vltest::LogTail log;
    std::unique_ptr<Ipc::SvcProxy> missing = Proxies::inst().dbProxyToAnotherDB("x");
    EXPECT_NE(run(*missing, listAll(exchange_)), "");
    const std::string refusal = "Failed to connect to database \"x\". Database x does not exist";
    EXPECT_TRUE(vltest::eventually([&] { return log.contains(refusal); })) << log.text();
    EXPECT_EQ(run(Proxies::inst().dbProxy(), listAll(exchange_)), "") << server_.log();
    EXPECT_EQ(Proxies::inst().dbConnError(), "");
    // The refusal created nothing: asking again is refused again.
    missing = Proxies::inst().dbProxyToAnotherDB("x");
    EXPECT_NE(run(*missing, listAll(exchange_)), "");
}

// The start-up of a capture that finds several nodes of the user and none requested:
// the common root becomes the id in use and the mailing goes to the user's temporary
// database.
class CaptureStart : public InitBaseProc {
public:
    void visit(Ipc::GetAppCfg& cmd) override
    {
        const std::vector<Cfg::Id>& ids = cmd.ids();
        if (ids.size() > 1 && !commonRoot_) {
            commonRoot_ = true;
            const Cfg::Id root = commonRootOf(ids);
            Proxies::inst().resetCfgId(root);
            Proxies::inst().vlSvcProxy().sendCmd(
                std::make_shared<Ipc::GetAppCfg>(shared_from_this(), root, Ipc::Inherited::Include));
            return;
        }
        if (ids.size() == 1 && commonRoot_)
            Proxies::inst().setDBConnection(Cfg::App(cmd.part(), false), ".temp");
        else
            failure("unexpected App reply");
        done.set();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        const bool handled = InitBaseProc::errorInTransit(cmd, text);
        failure(text);
        done.set();
        return handled;
    }
    std::string error()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

    vltest::Flag done;

private:
    // The longest tail of tokens that every id shares.
    static Cfg::Id commonRootOf(const std::vector<Cfg::Id>& ids)
    {
        auto tokens = [](const Cfg::Id& id) {
            std::vector<std::string> parts;
            std::istringstream in(id.str());
            for (std::string token; std::getline(in, token, '/');)
                parts.push_back(token);
            return parts;
        };
        std::vector<std::string> root = tokens(ids.front());
        for (const Cfg::Id& id : ids) {
            const std::vector<std::string> other = tokens(id);
            const auto shared = std::mismatch(root.rbegin(), root.rend(), other.rbegin(), other.rend());
            root.erase(root.begin(), shared.first.base());
        }
        return Cfg::Id(root);
    }
    void failure(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = text;
    }

    bool commonRoot_ = false;
    std::mutex mutex_;
    std::string error_;
};

TEST_F(DBServerProcs, SeveralNodesPutTheMailingIntoTheTemporaryDatabase)
{
    // No id given: the id in use is the OS user's, who has two nodes under one account.
    const std::string user = "u=" + Platform::inst().osUser();
    vltest::SvcFixtureStub svc(R"({"nodes": {")" + user + R"(/o=sales/a=acme": {"app": {"m": 0}}, ")" + user +
                               R"(/o=east/a=acme": {"app": {"m": 0}},
        "a=acme": {"app": {"m": 0, "db_host": ")" + dbHost() + R"("}}}})");
    writeClientFile(R"({"vlsvc_host": ")" + svc.address() + "\"}");
    Proxies::inst().init("", "");

    auto start = std::make_shared<CaptureStart>();
    start->start();
    ASSERT_TRUE(start->done.wait());
    ASSERT_EQ(start->error(), "");
    EXPECT_EQ(Proxies::inst().cfgId().str(), "a=acme");
    EXPECT_EQ(Proxies::inst().dbName(), ".temp");
    const auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(json::strToObject(requests[0].json)["id"].asString(), user);
    EXPECT_TRUE(json::strToObject(requests[0].json)["partial_id"].asBoolSafe());
    EXPECT_EQ(json::strToObject(requests[1].json)["id"].asString(), "a=acme");

    const auto job = vltest::extracted3Letters();
    const SharedMemBuffer meta = job->serialize();
    ASSERT_EQ(run(Proxies::inst().dbProxy(), std::make_shared<Ipc::DB::SavePack>(exchange_, job->fullPackInf(), meta)),
              "")
        << server_.log();
    EXPECT_EQ(Proxies::inst().dbConnError(), "");

    std::unique_ptr<Ipc::SvcProxy> temp = Proxies::inst().dbProxyToAnotherDB(".temp");
    auto get = std::make_shared<Ipc::DB::GetPack>(exchange_, readKey(job->id));
    ASSERT_EQ(run(*temp, get), "") << server_.log();
    ASSERT_TRUE(get->respOK());
    EXPECT_EQ(vltest::asText(get->packData()), vltest::asText(meta));
    const CVLJob read(get->packData(), get->pInf().get(), false);
    EXPECT_EQ(read.id, job->id);
    EXPECT_EQ(read.getLetterCount(), 3u);

    // Only there: the database the user's own node names does not hold it.
    std::unique_ptr<Ipc::SvcProxy> own = testdb::dbProxy(server_.port(), Platform::inst().osUser());
    auto elsewhere = std::make_shared<Ipc::DB::GetPack>(exchange_, readKey(job->id));
    ASSERT_EQ(run(*own, elsewhere), "") << server_.log();
    EXPECT_FALSE(elsewhere->respOK());
}

// Reads mailings on its connection; a reply without the mailing counts as a failure of
// that read, not as a mailing.
class PackReader : public PacksAndInfsProc {
public:
    using PacksAndInfsProc::PacksAndInfsProc;
    using PacksAndInfsProc::visit;
    void visit(Ipc::DB::GetPack& cmd) override
    {
        replyDone();
        std::lock_guard<std::mutex> lock(mutex_);
        if (cmd.respOK())
            read.push_back(cmd.inf().id);
        else
            errors.push_back("Mailing " + cmd.inf().id + " is not in the database");
        answeredOne();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        const bool handled = PacksAndInfsProc::errorInTransit(cmd, text);
        std::lock_guard<std::mutex> lock(mutex_);
        errors.push_back(text);
        answeredOne();
        return handled;
    }

    // How many outcomes make the test's batch complete; set before sending. The
    // outstanding count cannot tell: a first reply may come before the second send.
    int expected = 0;
    std::mutex mutex_;
    std::vector<std::string> read;
    std::vector<std::string> errors;
    vltest::Flag done;

private:
    void answeredOne()
    {
        if (static_cast<int>(read.size() + errors.size()) == expected)
            done.set();
    }
};

TEST_F(DBServerProcs, AMailingTheServerDoesNotHoldIsAFailedReadNotAMailing)
{
    std::unique_ptr<Ipc::SvcProxy> proxy = testdb::dbProxy(server_.port(), "ann");
    const auto job = vltest::captureFresh();
    ASSERT_EQ(run(*proxy, std::make_shared<Ipc::DB::SavePack>(exchange_, job->fullPackInf(), job->serialize())), "")
        << server_.log();

    auto reader = std::make_shared<PackReader>(*proxy);
    reader->expected = 2;
    const std::string unknown = "ZZZZZZZZZZZZZZZZZZZZ";
    reader->sendCmd(std::make_shared<Ipc::DB::GetPack>(reader, readKey(unknown)));
    reader->sendCmd(std::make_shared<Ipc::DB::GetPack>(reader, readKey(job->id)));
    ASSERT_TRUE(reader->done.wait());
    std::lock_guard<std::mutex> lock(reader->mutex_);
    EXPECT_EQ(reader->read, std::vector<std::string>{job->id});
    EXPECT_EQ(reader->errors, std::vector<std::string>{"Mailing " + unknown + " is not in the database"});
    EXPECT_EQ(reader->outstanding(), 0);
}

} // namespace
} // namespace procstest
