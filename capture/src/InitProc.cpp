/*
 * Settles on one configuration node through an exchange of requests, then collects its parts.
 * fetch() sends the first request and blocks, while each reply arrives as a visit() that sends a
 * further request, keeps a part or ends the procedure. A single node leads on to its parts;
 * several lead to a second node request, for the requested one or for their common root. An answer
 * the procedure cannot use is thrown as an exception.
 */
#include "capture/src/InitProc.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/PartCmds.h"

#include <algorithm>
#include <stdexcept>

namespace {

json::Value partValue(const json::Object& part) { return json::Value(part); }

} // namespace

bool InitProc::fetch(const std::string& requestedId)
{
    requestedId_ = requestedId;
    start();
    return waitForEnd();
}

// Compares tokens from the last one backwards and keeps what still agrees after each id. For
// u=ann/o=sales/a=acme and u=ann/o=support/a=acme only a=acme remains: the equal u=ann in front
// lies beyond the first difference.
Cfg::Id InitProc::commonRoot(const std::vector<Cfg::Id>& ids)
{
    if (ids.empty())
        return Cfg::Id(std::vector<std::string>());
    std::vector<std::string> shared = ids.front().tokens();
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const std::vector<std::string> tokens = ids[i].tokens();
        std::size_t common = 0;
        while (common < shared.size() && common < tokens.size() &&
               shared[shared.size() - 1 - common] == tokens[tokens.size() - 1 - common])
            ++common;
        shared.erase(shared.begin(), shared.end() - static_cast<std::ptrdiff_t>(common));
    }
    return Cfg::Id(shared);
}

void InitProc::visit(Ipc::GetAppCfg& cmd)
{
    const std::vector<Cfg::Id>& ids = cmd.ids();
    if (ids.size() == 1) {
        // The user's own id ("u=ann") finds the node by prefix; from here on the parts
        // and the mailing's owner are that node's.
        Proxies::inst().resetCfgId(ids.front());
        // The reply for the common root also arrives here with one id; it must neither change
        // matched_ nor go through the move check.
        if (!commonRoot_) {
            matched_ = ids.front().str() == requestedId_;
            const Cfg::App app(partValue(cmd.part()), false);
            if (chkSetMoveCfgId(ids.front(), app))
                return;
        }
        useAppCfg(std::make_unique<Cfg::App>(partValue(cmd.part()), false));
        return;
    }
    if (ids.empty())
        throw std::runtime_error(NO_NODE);

    Proxies& proxies = Proxies::inst();
    const auto requested = std::find_if(ids.begin(), ids.end(),
                                        [this](const Cfg::Id& id) { return id.str() == requestedId_; });
    if (requested != ids.end()) {
        matched_ = true;
        proxies.resetCfgId(*requested);
        // The second request goes out under the requested id, so a reply with that one node takes
        // the branch above.
        start();
        return;
    }
    commonRoot_ = true;
    const Cfg::Id root = commonRoot(ids);
    proxies.resetCfgId(root);
    if (root.isGlobalRoot())
        throw std::runtime_error(NO_COMMON_ROOT);
    proxies.vlSvcProxy().sendCmd(
        std::make_shared<Ipc::GetAppCfg>(shared_from_this(), root, Ipc::Inherited::Include, Ipc::IdMatch::Exact));
}

void InitProc::useAppCfg(std::unique_ptr<Cfg::App> app)
{
    Proxies& proxies = Proxies::inst();
    if (commonRoot_) {
        proxies.setDBConnection(*app, ".temp");
        // The waiting thread reads app_ as soon as end() releases it, so it is stored first. No
        // parts are requested for a common root.
        app_ = std::move(app);
        end(DONE);
        return;
    }
    requestPartsOf(proxies.cfgId());
    proxies.setDBConnection(*app, nullptr);
    // Replies are delivered on the thread that runs this, so app_ is in place before the presets
    // can end the procedure.
    app_ = std::move(app);
}

void InitProc::requestPartsOf(const Cfg::Id& id)
{
    Ipc::SvcProxy& proxy = Proxies::inst().vlSvcProxy();
    const auto self = shared_from_this();
    // The service answers one connection in order: the presets, asked for last, end
    // the procedure after the other two have arrived.
    proxy.sendCmd(std::make_shared<Ipc::GetPOCfg>(self, id, Ipc::Inherited::Include, Ipc::IdMatch::Exact));
    proxy.sendCmd(std::make_shared<Ipc::GetRegCfg>(self, id, Ipc::Inherited::Include, Ipc::IdMatch::Exact));
    proxy.sendCmd(std::make_shared<Ipc::GetPresetsCfg>(self, id, Ipc::Inherited::Include, Ipc::IdMatch::Exact));
}

void InitProc::visit(Ipc::GetPOCfg& cmd)
{
    if (cmd.ids().size() != 1)
        throw std::runtime_error("Failed to get PO cfg");
    po_ = std::make_unique<Cfg::PO>(partValue(cmd.part()), false);
}

void InitProc::visit(Ipc::GetRegCfg& cmd)
{
    // With a move pending the reply goes to the base class and reg_ stays as it is.
    if (movePending) {
        Ipc::CmdProcessorVLSvcI::visit(cmd);
        return;
    }
    if (cmd.ids().size() != 1)
        throw std::runtime_error("Failed to get reg cfg");
    reg_ = std::make_unique<Cfg::Reg>(partValue(cmd.part()), false);
}

void InitProc::visit(Ipc::GetPresetsCfg& cmd)
{
    if (cmd.ids().size() != 1)
        throw std::runtime_error("Failed to get presets");
    presets_ = std::make_unique<Cfg::Presets>(partValue(cmd.part()), false);
    end(DONE);
}
