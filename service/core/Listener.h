#pragma once

#include "service/core/SvcStateChangeI.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/DiscoveryBase.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace VLSvc {
class Svc;
}

namespace Ipc {

class DiscoverySvc;
class SvcStub;

// The service's command server: makes the command of every received tag, runs its visit
// and sends the answer; owns the discovery responder. As a service component it counts
// the requests in progress (waitStopped waits for them), and while the service stops or
// restarts it holds back every command that arrives and runs them when it starts again.
//
// Made once at the service's first start and kept through restarts; nothing listens
// before start(). Visits answer at once through answer() (the count of process() covers
// them), or take a PendingHold of their own and answer later through onRespReady().
class Listener : public CmdProcessorVLSvcI, public VLSvc::SvcStateChangeI {
public:
    // The answer to a SetSvcCfg that a peer outside AdminPeers may not make, followed by
    // what it would have changed.
    static constexpr const char* SET_SVC_CFG_REFUSED =
        "Refused: only an administrative computer may change the ";
    // One request in progress, counted from construction to destruction: held by a visit
    // whose answer comes later and by every database procedure a visit makes.
    class PendingHold {
    public:
        explicit PendingHold(Listener& listener) : listener_(&listener) { listener.incrPending(); }
        PendingHold(PendingHold&& other) noexcept : listener_(std::exchange(other.listener_, nullptr)) {}
        PendingHold& operator=(PendingHold&&) = delete;
        ~PendingHold()
        {
            if (listener_)
                listener_->decrPending();
        }

    private:
        Listener* listener_;
    };

    // discoveryIpv4 / discoveryIpv6: where the responder listens for each family.
    Listener(VLSvc::Svc& svc, DiscoveryOptions discoveryIpv4, DiscoveryOptions discoveryIpv6);
    // shutdown(); never from one of the server's threads.
    ~Listener() override;

    // Serves with the current configuration: a new server when the port or the IPv4
    // switch changed (old connections close, held commands are dropped), the discovery
    // responder as configured, then the held commands, oldest first. Throws when the
    // server cannot listen.
    void start();
    // The final stop: drops the held commands ("Svc shutting down"), ends the discovery
    // responder and the server. Not from one of the server's threads.
    void shutdown();

    // The command of a received tag; null (after one log line) for a tag not served.
    std::shared_ptr<CmdI> createCmd(std::uint8_t tag);
    void dispatch(std::shared_ptr<CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<CmdI> cmd, const std::string& text) override;
    // Runs one command's visit under a pending count; a visit that throws closes that
    // client's connection.
    void process(const std::shared_ptr<CmdI>& cmd);
    // A later answer: sends the response and releases the count the visit took.
    void onRespReady(const std::shared_ptr<CmdI>& cmd);
    // Drops the held commands without an answer, each with a transmission-failure line.
    void terminateQueued(const std::string& reason);

    const char* name() const override { return "Listener"; }
    void waitStopped() override;

    void incrPending();
    void decrPending();
    std::uint32_t pending() const noexcept { return pending_.load(); }
    // The port the server listens on; 0 before the first start.
    std::uint16_t port() const;
    bool discoveryOpen() const;
    // How many times start() has completed.
    std::uint32_t starts() const noexcept { return starts_.load(); }
    VLSvc::Svc& svc() noexcept { return svc_; }

    // --- Visits ------------------------------------------------------------------------
    using CmdProcessorVLSvcI::visit;
    // Service settings and state (ListenerSvcCmds.cpp).
    void visit(GetSvcCfg& cmd) override;
    void visit(SetSvcCfg& cmd) override;
    void visit(SvcRegistered& cmd) override;
    // Configuration parts (ListenerCfgParts.cpp).
    void visit(GetAppCfg& cmd) override;
    void visit(GetRegCfg& cmd) override;
    void visit(GetInetCfg& cmd) override;
    void visit(GetPresetsCfg& cmd) override;
    void visit(GetProfilesCfg& cmd) override;
    void visit(GetPOCfg& cmd) override;
    void visit(GetDepsCfg& cmd) override;
    void visit(SetAppCfg& cmd) override;
    void visit(SetRegCfg& cmd) override;
    void visit(SetInetCfg& cmd) override;
    void visit(SetPresetsCfg& cmd) override;
    void visit(SetProfilesCfg& cmd) override;
    void visit(SetPOCfg& cmd) override;
    void visit(SetDepsCfg& cmd) override;
    // Configuration nodes and the change push (ListenerCfgNodes.cpp).
    void visit(RemoveCfgNode& cmd) override;
    void visit(CreateCfgNode& cmd) override;
    void visit(CfgIdsForUser& cmd) override;
    void visit(CfgIdsTree& cmd) override;
    void visit(ControlSrvChanger& cmd) override;
    // Configuration download and enrolment (ListenerCfgSync.cpp).
    void visit(UpdateCfg& cmd) override;
    void visit(Register& cmd) override;
    // Questions to the operator's server and the mail test (ListenerOperatorCmds.cpp).
    void visit(PriceEst& cmd) override;
    void visit(OpsDeskIdsList& cmd) override;
    void visit(GenRegCode& cmd) override;
    void visit(SmtpTest& cmd) override;
    // Automatic processing of a captured mailing (ListenerProcessPack.cpp).
    void visit(ProcessPack& cmd) override;
    // Mailing uploads (ListenerUpload.cpp).
    void visit(UploadQueued& cmd) override;
    // A client's log upload (ListenerLogs.cpp).
    void visit(SendLogs& cmd) override;
    // Mailing status from the operator (ListenerStatus.cpp).
    void visit(UpdateStatus& cmd) override;
    // A forced run of the database cleanup (ListenerCleanup.cpp).
    void visit(AutoDBCleanup& cmd) override;

    // The base of the procedures that serve a command through the configuration
    // database (ListenerCfgProcs.h).
    class DbCmdProcBase;
    template <class Part, unsigned char Tag>
    class GetCfgPartProc;

protected:
    // Sends the response of a command answered inside its visit.
    void answer(CmdI& cmd);

private:
    template <class Cmd>
    std::shared_ptr<CmdI> make();
    template <class Part, unsigned char Tag>
    void visitGetCfgPartCmd(GetPartTmpl<Part, Tag>& cmd);
    template <class Part, unsigned char Tag>
    void visitSetCfgPartCmd(SetPartTmpl<Part, Tag>& cmd);
    void startDiscovery(bool ipv4Only, std::uint16_t port);

    VLSvc::Svc& svc_;
    const DiscoveryOptions discoveryIpv4_;
    const DiscoveryOptions discoveryIpv6_;

    // Replaced only by start() and shutdown(), while no command runs.
    std::unique_ptr<SvcStub> stub_;
    std::unique_ptr<DiscoverySvc> discovery_;
    std::uint16_t port_ = 0;
    bool ipv4Only_ = false;

    // The service's limit for a client's log archive, as of the last start; read by the
    // factory on the server's threads.
    std::atomic<std::uint64_t> maxClientLogsBytes_{0};
    std::atomic<std::uint32_t> starts_{0};
    std::atomic<std::uint32_t> pending_{0};
    std::mutex pendingMutex_;
    std::condition_variable pendingCv_;

    // Guards the restart queue and its replay.
    std::mutex queueMutex_;
    std::deque<std::shared_ptr<CmdI>> queue_;
};

} // namespace Ipc
