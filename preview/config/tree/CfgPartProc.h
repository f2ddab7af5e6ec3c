#pragma once

#include "preview/config/tree/CfgPartInf.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "preview/shell/StringConv.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/PartCmds.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Log.h"

#include <QCoreApplication>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cfgload {
inline constexpr const char* NO_SUCH_CFG = "No such configuration found";
inline constexpr const char* LOG_PREFIX = "Failed to get cfg tree. ";
inline constexpr const char* BOX_PREFIX = "Failed to get user configuration.\n\n";
} // namespace cfgload

// Loads a part item and the items of the same part above it that are not loaded yet:
// one get request per item, nearest first, all sent at once on the service connection;
// when every reply is in, the parts go into the tree root side first and the callback
// runs. One request at a time; later ones (also those made inside the callback) wait in
// a queue. Replies and transit errors run on the GUI thread. Owner is only the type of
// the back pointer: null means detached, after which every reply is ignored. The first
// failure shows one box and detaches. Always owned by a shared pointer.
template <class Item, class Owner>
class CfgPartProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    using Part = typename Item::Part;
    using GetCmd = typename Item::GetCmd;

    explicit CfgPartProc(Owner* owner) : owner(owner) {}

    // Loads item's part (asked for even when loaded) and the missing ones above it.
    void requestPart(Item& request, std::function<void()> done)
    {
        if (callback) {
            waiting.emplace_back(&request, std::move(done));
            return;
        }
        callback = std::move(done);
        item = &request;
        std::vector<std::shared_ptr<GetCmd>> cmds;
        for (Item* x = &request; x;) {
            cmds.push_back(x->makeGetCmd(shared_from_this()));
            Item* above = x->parentItem();
            x = above && !above->part ? above : nullptr;
        }
        pending += static_cast<int>(cmds.size());
        try {
            Ipc::SvcProxy& proxy = Proxies::inst().vlSvcProxy();
            for (auto& cmd : cmds)
                proxy.sendCmd(cmd);
        } catch (const std::exception& e) {
            onGuiError(cmds.front(), e.what());
        }
    }

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(GetCmd& cmd) override
    {
        const auto keep = shared_from_this();
        if (!owner)
            return;
        if (cmd.ids().size() != 1) {
            onGuiError(cmd.shared_from_this(), cfgload::NO_SUCH_CFG);
            return;
        }
        try {
            received.try_emplace(cmd.ids().front().str(), std::make_unique<Part>(json::Value(cmd.part()), false));
        } catch (const std::exception& e) {
            onGuiError(cmd.shared_from_this(), e.what());
            return;
        }
        if (--pending > 0)
            return;
        if (!takeReceived(*item)) {
            onGuiError(cmd.shared_from_this(), cfgload::NO_SUCH_CFG);
            return;
        }
        runCallback();
        if (!waiting.empty() && owner) {
            auto next = std::move(waiting.front());
            waiting.pop_front();
            requestPart(*next.first, std::move(next.second));
        }
    }

    // Logs the failure and, while attached, tells the user once and detaches.
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
            return true;
        {
            Log::Lock lock(LogPriority::Warning);
            lock.logStreamLine() << cfgload::LOG_PREFIX << error << std::endl;
        }
        if (owner) {
            QWidget* parent = nullptr;
            if constexpr (std::is_base_of_v<QWidget, Owner>)
                parent = owner;
            owner = nullptr;
            qtmfc::Prompt prompt;
            prompt.caption = QCoreApplication::applicationName();
            prompt.text = QString::fromLatin1(cfgload::BOX_PREFIX) + fromUtf8(error);
            prompt.icon = qtmfc::PromptIcon::Error;
            qtmfc::AppBase::inst()->prompts().show(prompt, parent);
        }
        return false;
    }

    // No request in flight and none waiting.
    bool idle() const noexcept { return !callback && waiting.empty(); }

    Owner* owner;
    std::function<void()> callback;
    Item* item = nullptr;
    std::map<std::string, std::unique_ptr<Part>> received;
    int pending = 0;
    std::deque<std::pair<Item*, std::function<void()>>> waiting;

private:
    // Puts the received parts into x and the unloaded items above it, root side first.
    // False, with nothing put in, when a part for one of them did not come.
    bool takeReceived(Item& x)
    {
        std::vector<Item*> toFill;
        for (Item* at = &x; at && !at->part; at = at->parentItem())
            toFill.push_back(at);
        for (Item* at : toFill)
            if (!received.count(idFromPath(at->path).str()))
                return false;
        for (auto at = toFill.rbegin(); at != toFill.rend(); ++at) {
            const auto found = received.find(idFromPath((*at)->path).str());
            (*at)->putPart(std::move(found->second));
            received.erase(found);
        }
        return true;
    }

    // The callback stays set while it runs, so that a request made inside it waits.
    void runCallback()
    {
        struct Clear {
            std::function<void()>& callback;
            ~Clear() { callback = nullptr; }
        } clear{callback};
        try {
            callback();
        } catch (const std::exception& e) {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Showing the loaded configuration failed. " << e.what() << std::endl;
        }
    }
};
