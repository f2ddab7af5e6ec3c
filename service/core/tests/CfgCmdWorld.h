#pragma once
// The service in this process as clients meet it for configuration commands: the real
// database server, the operator simulator (two sites and an SMTP sink) that the service
// record points at, the service's command port on loopback, and one client call per
// command over TCP. Every wait is bounded.

#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/Listener.h"
#include "service/core/Svc.h"
#include "service/core/tests/SvcHarness.h"
#include "service/jobs/SrvCfgChanger.h"
#include "service/jobs/tests/PushWorld.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tools/vldemo/SvcCall.h"
#include "tools/vlopsim/OpSim.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace cfgcmdtest {

inline json::Value parse(const std::string& text)
{
    return json::strToObject(text.data(), text.size());
}

struct Enrolled {
    bool value = true;
};

class CfgCmdWorld {
public:
    // extra: more members of VLService.json, as JSON text starting with a comma.
    explicit CfgCmdWorld(Enrolled enrolled = {}, const std::string& extra = "")
    {
        svcFile_ = boost::filesystem::path((dir_.path() / "VLService.json").string());
        svctest::writeSvcConfig(svcFile_, db.port(), port, extra);
        seedRecord(enrolled.value);
        // The download at the service's start finds nothing to store and leaves the parts
        // a test stored alone; tests of the download clear this reply.
        sim.scriptReply("vl_cfg", boost::json::object{{"result", boost::json::object{{"nodes", boost::json::array{}}}}});
    }

    // Starts the service; false when it does not listen in time.
    bool start()
    {
        run_ = std::make_unique<svctest::RunningSvc>(std::make_unique<VLSvc::Svc>(svctest::testOptions(svcFile_)));
        return run_->waitListening(port);
    }
    VLSvc::Svc& svc() { return run_->svc(); }

    // Sends one command on a connection of its own: "" when answered, else the failure.
    template <class Cmd, class... Args>
    std::pair<std::string, std::shared_ptr<Cmd>> call(Args&&... args)
    {
        auto processor = std::make_shared<vldemo::SvcCall>();
        auto cmd = std::make_shared<Cmd>(processor, std::forward<Args>(args)...);
        return {send(processor, cmd), cmd};
    }
    // The same from another local address of this machine (the connection's source is
    // that address too).
    template <class Cmd, class... Args>
    std::pair<std::string, std::shared_ptr<Cmd>> callFrom(const std::string& host, Args&&... args)
    {
        auto processor = std::make_shared<vldemo::SvcCall>();
        auto cmd = std::make_shared<Cmd>(processor, std::forward<Args>(args)...);
        Ipc::SvcProxy proxy(Ipc::HostPort(host, std::to_string(port)), Ipc::Timeouts());
        return {processor->run(proxy, cmd, std::chrono::seconds(20)), cmd};
    }
    // The same for a command whose request is given as JSON (keys no client would write).
    template <class Cmd>
    std::string callRaw(const std::string& request)
    {
        auto processor = std::make_shared<vldemo::SvcCall>();
        auto cmd = std::make_shared<Cmd>(processor);
        cmd->deserializeReq(parse(request).asObject());
        return send(processor, cmd);
    }

    // The database, past the service.
    void store(const std::string& key, const std::string& value)
    {
        storeValue(key, value.empty() ? json::Value(json_null()) : parse(value));
    }
    void storeValue(const std::string& key, const json::Value& value)
    {
        auto proxy = testdb::dbProxy(db.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        if (!ex->run(*proxy, std::make_shared<Ipc::DB::SetCfgPart>(ex, key, value)).empty())
            throw std::runtime_error("seeding " + key + " failed");
    }
    // The stored part as JSON text; "" when none is stored.
    std::string stored(const std::string& key)
    {
        auto proxy = testdb::dbProxy(db.port(), Ipc::DB::CFG_DB_NAME);
        auto ex = std::make_shared<testdb::DBExchange>();
        auto cmd = std::make_shared<Ipc::DB::GetCfgPart>(ex, key);
        if (!ex->run(*proxy, cmd).empty())
            throw std::runtime_error("reading " + key + " failed");
        return cmd->resp().isObject() ? cmd->resp().dump() : std::string();
    }

    std::size_t queued() { return svc().srvCfgChanger().queueState().queued; }

    testdb::ScratchDBServer db;
    vlopsim::OpSim sim{pushtest::simOptions()};
    const std::uint16_t port = testnet::freeTcpPort();
    vlopsim::NodeIdentity node;

private:
    std::string send(const std::shared_ptr<vldemo::SvcCall>& processor, const std::shared_ptr<Ipc::CmdI>& cmd)
    {
        auto proxy = svctest::svcProxy(port);
        return processor->run(*proxy, cmd, std::chrono::seconds(20));
    }

    // The service record: the simulator's two sites, its SMTP sink and, when enrolled,
    // the node the simulator issued.
    void seedRecord(bool enrolled)
    {
        VLSvc::Config record(boost::filesystem::path((dir_.path() / "none.json").string()));
        record.inetCfg.srvUrl = sim.baseUrl(0);
        record.inetCfg.srvUrl2 = sim.baseUrl(1);
        record.inetCfg.useProxy = false;
        record.inetCfg.useDefaultProxy = false;
        record.emailCfg = Inet::EmailCfg("127.0.0.1:" + std::to_string(sim.smtpPort()), "admin@example.test",
                                         "service@example.test", false, false, false, "", "");
        if (enrolled) {
            node = sim.op().enrol();
            record.nodeRego = {node.nodeId, node.keyId, node.key.publicPem};
        }
        storeValue(VLSvc::Config::SVC_RECORD_KEY, record.serializeSvcRecord());
    }

    testfs::TempDir dir_;
    boost::filesystem::path svcFile_;
    std::unique_ptr<svctest::RunningSvc> run_;
};

} // namespace cfgcmdtest
