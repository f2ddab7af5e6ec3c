// The connection set: the client file, the id in use, the database connections and
// letting proxies go from inside their own reply handlers.
#include "outside/libVLMeta/model/Ids.h"
#include "outside/libVLMeta/procs/ClientCfgFile.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/PackCmds.h"
#include "servicelib/cfg/App.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "tests/support/svcstub/SvcFixtureStub.h"
#include "tests/support/svcstub/TestWait.h"

#include <boost/thread/thread.hpp>

#include <atomic>

namespace procstest {
namespace {

using Proxies_ = ProxiesTestBase;

// All rows run on the one shared Proxies instance, so each init must also replace the id and the
// override mark left by the row before.
TEST_F(Proxies_, IdInUseComesFromTheCommandLineThenTheFileThenTheOSUser)
{
    struct Case {
        const char* name;
        std::string file;
        std::string cmdLine;
        std::string userName;
        std::string id;
        bool overriden;
    };
    const std::string impersonating = R"({"impersonate_cfg_id": "u=amy/a=acme"})";
    // The first row sets a command line against an impersonating file, and "joe/sales/acme" is
    // expanded to its u=, o= and a= parts. The second shows the file's id beating the given user
    // name "ann". In the last two rows neither source names an id, so a plain user name is used
    // and the mark stays false.
    const Case cases[] = {
        {"command line wins", impersonating, "joe/sales/acme", "", "u=joe/o=sales/a=acme", true},
        {"impersonated id", impersonating, "", "ann", "u=amy/a=acme", true},
        {"given user name", R"({"trace": false})", "", "ann", "u=ann", false},
        {"OS user", "", "", "", "u=" + Platform::inst().osUser(), false},
    };
    for (const Case& c : cases) {
        writeClientFile(c.file);
        Proxies::inst().init(c.cmdLine, c.userName);
        EXPECT_EQ(Proxies::inst().cfgId().str(), c.id) << c.name;
        EXPECT_EQ(Proxies::inst().overridenCfgId(), c.overriden) << c.name;
    }

    // A later change of the id keeps the override mark; the mailing model sees the id.
    Proxies::inst().resetCfgId(Cfg::Id("u=bob/a=acme", false));
    EXPECT_EQ(Proxies::inst().cfgId().str(), "u=bob/a=acme");
    EXPECT_EQ(vlmeta::idInUse(), "u=bob/a=acme");
    // The last row left the mark false, so false is the value that has to survive resetCfgId.
    EXPECT_FALSE(Proxies::inst().overridenCfgId());
}

TEST_F(Proxies_, TraceAndTimeoutsOfTheFileTakeEffect)
{
    writeClientFile(R"({"trace": true, "timeouts": {"connect": 3, "file": 99}, "vlsvc_host": "svc.example"})");
    Proxies::inst().init("", "ann");
    // SetUp switched verbose logging off, so true can only come from the file's "trace".
    EXPECT_TRUE(g_LogVerbose);
    const Ipc::Timeouts timeouts = Proxies::inst().sharedTimeouts();
    // The file names just two timeouts, 3 and 99; the three it leaves out stay 0.
    EXPECT_EQ(timeouts, Ipc::Timeouts(3, 0, 0, 0, 99));
    ASSERT_TRUE(Proxies::inst().svcHost());
    // "svc.example" carries no port, so 45677 is filled in.
    EXPECT_EQ(*Proxies::inst().svcHost(), Ipc::HostPort("svc.example", "45677"));
    EXPECT_EQ(Proxies::inst().vlSvcProxy().timeouts(), timeouts);
    EXPECT_EQ(Proxies::cfgFilePath().filename().string(), "VLClientConfig.json");
    EXPECT_EQ(Proxies::cfgFilePath().parent_path(), Platform::inst().vellomarUserConfigDir());
}

// Bad values are logged and leave their defaults; nothing throws and nothing waits.
TEST_F(Proxies_, BadClientFilesFallBackToDefaultsWithALoggedError)
{
    struct Case {
        std::string file;
        std::string logged;
    };
    // The first row spoils the whole file; the others are valid JSON with one bad value each.
    // Ports 0 and 70000 lie outside 1 to 65535, "a:b:c" has one colon too many, and the remaining
    // rows use the wrong JSON type.
    const Case cases[] = {
        {"this is not json", "Failed to load config file"},
        {R"({"vlsvc_host": "a:b:c"})", "ignoring \"vlsvc_host\""},
        {R"({"vlsvc_host": "svc:0"})", "ignoring \"vlsvc_host\""},
        {R"({"vlsvc_host": "svc:70000"})", "ignoring \"vlsvc_host\""},
        {R"({"vlsvc_host": 12})", "ignoring \"vlsvc_host\""},
        {R"({"timeouts": {"connect": "seven"}})", "ignoring \"timeouts\""},
        {R"({"timeouts": [1, 2]})", "ignoring \"timeouts\""},
        {R"({"impersonate_cfg_id": 5})", "ignoring \"impersonate_cfg_id\""},
    };
    for (const Case& c : cases) {
        writeClientFile(c.file);
        // The log tail has to exist before init, since the message is written during that call.
        vltest::LogTail log;
        EXPECT_NO_THROW(Proxies::inst().init("", "ann")) << c.file;
        EXPECT_FALSE(Proxies::inst().svcHost()) << c.file;
        EXPECT_EQ(Proxies::inst().sharedTimeouts(), Ipc::Timeouts()) << c.file;
        EXPECT_EQ(Proxies::inst().cfgId().str(), "u=ann") << c.file;
        EXPECT_TRUE(log.contains(c.logged)) << c.file << "\n" << log.text();
    }
}

TEST(ClientCfgFile, ServiceAddressForms)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        const char* port;
    };
    // A missing or empty port gives 45677, so "svc" and "svc:" mean the same. An IPv6 address
    // needs brackets, which are stripped from the host: "[fe80::1]:4000" gives fe80::1 and 4000,
    // while a bare "::1" is rejected. The highest port, 65535, is still accepted.
    const Case cases[] = {
        {"svc", true, "svc", "45677"},          {"svc:4000", true, "svc", "4000"},
        {"10.0.0.7:65535", true, "10.0.0.7", "65535"}, {"[::1]", true, "::1", "45677"},
        {"[fe80::1]:4000", true, "fe80::1", "4000"},   {"svc:", true, "svc", "45677"},
        {"a:b:c", false, "", ""},               {"::1", false, "", ""},
        {"svc:0", false, "", ""},               {"svc:70000", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto address = vlmeta::parseSvcAddress(c.text);
        // This must be an ASSERT: going on without a value would dereference an empty optional
        // below.
        ASSERT_EQ(address.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(*address, Ipc::HostPort(c.host, c.port)) << c.text;
        }
    }
}

TEST_F(Proxies_, DatabaseNameAndAddressFollowTheAppPart)
{
    struct Case {
        const char* app;
        const char* literal;
        const char* dbName;
        Ipc::HostPort dbHost;
    };
    const Case cases[] = {
        {R"({"m": 0, "db_name": ""})", nullptr, "ann", Ipc::HostPort("127.0.0.5", "45678")},
        {R"({"m": 0, "db_name": "*"})", nullptr, "sales", Ipc::HostPort("127.0.0.5", "45678")},
        {R"({"m": 0, "db_name": "Shared"})", nullptr, "Shared", Ipc::HostPort("127.0.0.5", "45678")},
        {R"({"m": 0, "db_name": "Shared"})", ".temp", ".temp", Ipc::HostPort("127.0.0.5", "45678")},
        {R"({"m": 0, "db_host": "dbhost:1234"})", nullptr, "ann", Ipc::HostPort("dbhost", "1234")},
        {R"({"m": 0, "db_host": "dbhost"})", nullptr, "ann", Ipc::HostPort("dbhost", "45678")},
    };
    writeClientFile(R"({"vlsvc_host": "127.0.0.5:4000"})");
    // Both passes end up with the same id through resetCfgId. What differs is whether init got it
    // from the command line, and dbHostForced is expected to follow that alone.
    for (bool overriden : {false, true}) {
        Proxies::inst().init(overriden ? "u=ann/o=sales/a=acme" : "", "");
        Proxies::inst().resetCfgId(Cfg::Id("u=ann/o=sales/a=acme", false));
        // On the second pass this also shows that the database proxies set up in the first are
        // gone after init and resetCfgId.
        EXPECT_FALSE(Proxies::inst().hasDBProxy());
        EXPECT_THROW(Proxies::inst().dbProxy(), std::runtime_error);
        for (const Case& c : cases) {
            Proxies::inst().setDBConnection(appFrom(c.app), c.literal);
            EXPECT_TRUE(Proxies::inst().hasDBProxy());
            EXPECT_EQ(Proxies::inst().dbName(), c.dbName) << c.app;
            EXPECT_EQ(Proxies::inst().dbProxy().hostPort(), c.dbHost) << c.app;
            EXPECT_EQ(Proxies::inst().dbPrxyPgDta().hostPort(), c.dbHost) << c.app;
            // The two database proxies share an address but must be separate objects.
            EXPECT_NE(&Proxies::inst().dbProxy(), &Proxies::inst().dbPrxyPgDta());
            EXPECT_EQ(Proxies::inst().dbHostForced(), overriden);
        }
    }
}

// With no service address at all the database sits on the local host.
TEST_F(Proxies_, WithoutAnyServiceAddressTheDatabaseIsLocal)
{
    Proxies::inst().init("", "ann");
    Proxies::inst().setDBConnection(appFrom(R"({"m": 0})"), nullptr);
    EXPECT_EQ(Proxies::inst().dbProxy().hostPort(), Ipc::HostPort(Ipc::HostPort::LOCALHOST, "45678"));
    Proxies::inst().setDiscoveredSvc(Ipc::HostPort("10.1.2.3", "45677"));
    EXPECT_EQ(*Proxies::inst().svcHost(), Ipc::HostPort("10.1.2.3", "45677"));
    Proxies::inst().setDBConnection(appFrom(R"({"m": 0})"), nullptr);
    EXPECT_EQ(Proxies::inst().dbProxy().hostPort(), Ipc::HostPort("10.1.2.3", "45678"));
}

std::shared_ptr<Ipc::DB::GetPackInfos> listAll(std::shared_ptr<Ipc::CmdProcessorI> processor)
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = std::move(processor);
    return std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
}

// Either outcome sets the flag, so a waiting test wakes on a reply as well as on a transport
// error. The error text is stored before the flag is set, because the test reads it as soon as it
// wakes.
struct PackInfosProbe : Ipc::DB::CmdProcessorDBI {
    void visit(Ipc::DB::GetPackInfos&) override { done.set(); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        error = text;
        done.set();
        return false;
    }
    vltest::Flag done;
    std::string error;
};

TEST_F(Proxies_, ARefusedConnectFillsDbConnErrorWithTheServersText)
{
    DbStub refusing("Database x does not exist");
    DbStub accepting;
    Proxies::inst().init("", "ann");
    Proxies::inst().setDBConnection(appFrom(R"({"m": 0, "db_host": ")" + refusing.address() + "\"}"), "x");
    auto probe = std::make_shared<PackInfosProbe>();
    // The connect request travels ahead of the first command, so a command has to be sent to
    // provoke the refusal.
    Proxies::inst().dbProxy().sendCmd(listAll(probe));
    // The refusal arrives while the test runs on, so the text is polled for and not read straight
    // after sendCmd.
    ASSERT_TRUE(vltest::eventually([] { return !Proxies::inst().dbConnError().empty(); }));
    EXPECT_EQ(Proxies::inst().dbConnError(), "Database x does not exist");

    // A new database set-up starts with a clean slate and a working server keeps it so.
    Proxies::inst().setDBConnection(appFrom(R"({"m": 0, "db_host": ")" + accepting.address() + "\"}"), nullptr);
    EXPECT_EQ(Proxies::inst().dbConnError(), "");
    auto second = std::make_shared<PackInfosProbe>();
    Proxies::inst().dbProxy().sendCmd(listAll(second));
    ASSERT_TRUE(second->done.wait());
    EXPECT_EQ(second->error, "");
    EXPECT_EQ(Proxies::inst().dbConnError(), "");
    const auto requests = accepting.stub().requests();
    // One listing makes two requests: the connect first, then the listing itself. The connect
    // carries the name "ann", taken from the id because neither "db_name" nor a literal is given.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(json::strToObject(requests[0].json)["n"].asString(), "ann");
    EXPECT_EQ(json::strToObject(requests[0].json)["m"].asInt(), 0);
}

TEST_F(Proxies_, AnotherDatabaseIsOpenedOnlyWhenItExists)
{
    DbStub db;
    Proxies::inst().init("", "ann");
    // Before setDBConnection there is no database server to open another database on, so the call
    // throws.
    EXPECT_THROW(Proxies::inst().dbProxyToAnotherDB(".temp"), std::runtime_error);
    Proxies::inst().setDBConnection(appFrom(R"({"m": 0, "db_host": ")" + db.address() + "\"}"), nullptr);
    // The caller owns this proxy. Being declared after the stub, it is destroyed before the server
    // it talks to.
    std::unique_ptr<Ipc::SvcProxy> temp = Proxies::inst().dbProxyToAnotherDB(".temp");
    auto probe = std::make_shared<PackInfosProbe>();
    temp->sendCmd(listAll(probe));
    ASSERT_TRUE(probe->done.wait());
    const auto requests = db.stub().requests();
    ASSERT_GE(requests.size(), 1u);
    const json::Object connect = json::strToObject(requests[0].json);
    // The stub accepts whatever name it is sent, so the check is on the connect request: "m" is 1
    // here, against 0 for the main database in the test above.
    EXPECT_EQ(connect["n"].asString(), ".temp");
    EXPECT_EQ(connect["m"].asInt(), 1);
}

// A reply handler that resets the connection set it runs on: its own proxy must live
// on until the handler has returned, and the next command goes out on a new one.
struct ResettingProc : Ipc::CmdProcessorVLSvcI {
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { cmd->accept(*this); }
    void visit(Ipc::GetAppCfg&) override
    {
        // Noted before the reset, so the test can compare it with the thread of the proxy being
        // let go.
        handlerThread = boost::this_thread::get_id();
        Proxies::inst().reset(false);
        // Still running on the proxy's thread: the proxy was not joined from here.
        stillRunning = true;
        // Set last, since the test reads the other two members once it wakes.
        done.set();
    }
    boost::thread::id handlerThread;
    std::atomic<bool> stillRunning{false};
    vltest::Flag done;
};

TEST_F(Proxies_, AResetInsideAReplyHandlerParksItsProxyAndLaterCommandsUseNewConnections)
{
    vltest::SvcFixtureStub svc(R"({"nodes": {"u=ann": {"app": {"m": 0}}}})");
    writeClientFile(R"({"vlsvc_host": ")" + svc.address() + "\"}");
    Proxies::inst().init("", "ann");

    auto proc = std::make_shared<ResettingProc>();
    // The reference is used again after the handler's reset, which works only because that proxy
    // is parked and not destroyed.
    Ipc::SvcProxy& first = Proxies::inst().vlSvcProxy();
    first.sendCmd(std::make_shared<Ipc::GetAppCfg>(proc, Cfg::Id("u=ann", false), Ipc::Inherited::Include));
    ASSERT_TRUE(proc->done.wait());
    // The probe: the reset ran on the very thread of the proxy it let go, which is
    // still alive (parked) after the handler returned.
    EXPECT_EQ(proc->handlerThread, first.threadId());
    EXPECT_TRUE(proc->stillRunning);

    auto again = std::make_shared<ResettingProc>();
    Ipc::SvcProxy& second = Proxies::inst().vlSvcProxy();
    // Comparing addresses is meaningful while the first proxy is still parked: its memory cannot
    // have been reused for the second.
    EXPECT_NE(&second, &first);
    second.sendCmd(std::make_shared<Ipc::GetAppCfg>(again, Cfg::Id("u=ann", false), Ipc::Inherited::Include));
    ASSERT_TRUE(again->done.wait());
    const auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Each command made one request, and differing connection numbers show that the second did not
    // travel over the old link.
    EXPECT_NE(requests[0].connection, requests[1].connection);
    // From the test's thread the parked proxies go for good.
    Proxies::inst().reset(false);
}

TEST_F(Proxies_, OnlyAFullResetRunsTheCacheClearHooks)
{
    Proxies::inst().init("", "ann");
    // The hook is registered on the shared instance and not removed here, so it holds the counter
    // by shared pointer and cannot be left pointing at a dead local.
    auto runs = std::make_shared<std::atomic<int>>(0);
    Proxies::inst().addCacheClearHook([runs] { ++*runs; });
    Proxies::inst().reset(false);
    EXPECT_EQ(*runs, 0);
    Proxies::inst().reset(true);
    EXPECT_EQ(*runs, 1);
}

} // namespace
} // namespace procstest
