#pragma once

#include "servicelib/cfg/CfgId.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Cfg {
class App;
}
namespace Ipc {
class DiscoveryCli;
}

// The start of every conversation with the service: finds the service when no address
// is known, then asks for the App part of the configuration id in use (Proxies). The
// replies go to the subclass's visits, on the service proxy's I/O thread; a visit that
// neither overrides throws CmdVLSvcBase::UNEXPECTED_ERROR, which dispatch turns into a
// failure of the command (errorInTransit with that text). The visits of this class never
// throw: their failures arrive at errorInTransit whatever dispatch a subclass installs
// (the desktop programs run the visits on their GUI thread).
//
// Always owned by std::shared_ptr: the commands it sends hold it as their processor.
class InitBaseProc : public Ipc::CmdProcessorVLSvcI {
public:
    using IdEntries = std::vector<Ipc::CfgIdsForUser::IdData>;

    // The text of checkDisabledRegNodes when no entry may be chosen.
    static constexpr const char* NO_NODE_AVAILABLE = "No configuration node is available for this user";

    static constexpr const char* NO_DISCOVERY_ANSWER = "No service answered the discovery request";
    static constexpr const char* BAD_DISCOVERY_ANSWER = "The service's discovery answer holds no usable address";

    // Sends the first command: discovery when no service address is known, else the
    // App part request for the id in use, by prefix when the id is a bare user id
    // ("u=ann": every node of that user), for the node itself otherwise.
    void start();
    // start after forgetting the discovered address.
    void restart();

    InitBaseProc();
    InitBaseProc(const InitBaseProc&) = delete;
    InitBaseProc& operator=(const InitBaseProc&) = delete;
    ~InitBaseProc() override;

    // Runs the command's visit through runVisit.
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    // Runs the command's visit; an exception of it becomes errorInTransit(cmd, text). A
    // dispatch that hands the reply to another thread calls this there.
    void runVisit(const std::shared_ptr<Ipc::CmdI>& cmd) noexcept;
    // The discovery's answer: records the announced address with Proxies and asks it
    // for the App part. No answer, or one without a host and a port from 1 to 65535,
    // fails the hand-over (errorInTransit with the GuiFwd).
    void visit(Ipc::GuiFwd& cmd) override;
    // True (handled: nothing more to do) only when the procedure was stopped.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    // Checks the chosen node against the organisational unit its App part's ou_env_var
    // names in the environment. A node of another unit would be moved; this build only
    // logs the mismatch and never takes the conversation over. True when the base
    // procedure carries on by itself (movePending).
    bool chkSetMoveCfgId(const Cfg::Id& id, const Cfg::App& app);

    // The entry to preselect among the nodes offered for a user: the first enabled one
    // whose ou_env_var names an environment variable holding that entry's
    // organisational unit (ASCII case-insensitive), else the first enabled one. count
    // becomes the number of enabled entries. None enabled: the end iterator, and
    // NO_NODE_AVAILABLE in *error when error is given.
    static IdEntries::const_iterator checkDisabledRegNodes(const IdEntries& entries, std::uint64_t& count,
                                                           std::string* error);

    // From now on failures are swallowed (errorInTransit answers true).
    void stop() noexcept { stopped_.store(true, std::memory_order_release); }
    bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }

protected:
    // True while the base procedure carries on the conversation by itself.
    bool movePending = false;

private:
    void discover();
    void requestApp();
    void takeDiscoveryAnswer(Ipc::GuiFwd& cmd);

    std::mutex discoveryMutex_;
    std::unique_ptr<Ipc::DiscoveryCli> discovery_;

    std::atomic<bool> stopped_{false};
};
