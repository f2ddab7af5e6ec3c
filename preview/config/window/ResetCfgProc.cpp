/*
 * Runs a chain of service requests in which each reply leads to the next. The id tree is turned
 * into nodes under root and their ids are queued; App parts are then fetched with one request
 * outstanding, until the queue is empty and the tree is handed to the document. A failed send goes
 * to onGuiError, which, unless the base class takes the error, clears the document pointer, so
 * later replies stop at their first check.
 */
#include "preview/config/window/ResetCfgProc.h"

#include "preview/config/window/CfgTreeBuild.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/PartCmds.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Log.h"

ConfigMFCDoc::ResetCfgProc::ResetCfgProc(ConfigMFCDoc* doc)
    : document(doc), root(std::make_shared<CfgPartInfNode>(CfgItemPath(Cfg::App::PART_NAME, Cfg::Id(std::string(), false)), nullptr))
{
}

void ConfigMFCDoc::ResetCfgProc::start()
{
    auto cmd = std::make_shared<Ipc::CfgIdsTree>(shared_from_this());
    try {
        Proxies::inst().vlSvcProxy().sendCmd(cmd);
    } catch (const std::exception& e) {
        onGuiError(cmd, e.what());
    }
}

void ConfigMFCDoc::ResetCfgProc::visit(Ipc::CfgIdsTree& cmd)
{
    // Keeps this object alive to the end of the call, in case a callback into the document gives
    // up the last other reference.
    const auto keep = shared_from_this();
    if (!document)
        return;
    if (!cfgpages::anyPartPage()) {
        onGuiError(nullptr, PAGES_HIDDEN);
        return;
    }
    cfgtree::buildTree(*root, cmd.resp(), !cfgpages::shown(cfgpages::TREE), document->currentNodeId());
    // The root is not queued, as it is requested directly below. With children A (itself holding
    // A1) and B, the queue becomes A, A1, B.
    for (const auto& child : root->children)
        queueSubtree(*child);
    requestApp(root->id());
}

void ConfigMFCDoc::ResetCfgProc::queueSubtree(CfgPartInfNode& node)
{
    queue.push_back(node.id());
    for (const auto& child : node.children)
        queueSubtree(*child);
}

void ConfigMFCDoc::ResetCfgProc::requestApp(const Cfg::Id& id)
{
    auto cmd = std::make_shared<AppItem::GetCmd>(shared_from_this(), id, Ipc::Inherited::Exclude, Ipc::IdMatch::Exact);
    try {
        Proxies::inst().vlSvcProxy().sendCmd(cmd);
    } catch (const std::exception& e) {
        onGuiError(cmd, e.what());
    }
}

void ConfigMFCDoc::ResetCfgProc::visit(AppItem::GetCmd& cmd)
{
    const auto keep = shared_from_this();
    if (!document)
        return;
    // A reply that does not carry exactly one id is not stored, but the chain still goes on to the
    // next node.
    if (cmd.ids().size() == 1) {
        CfgPartInfNode* node = cfgtree::findCfgNode(*root, cmd.ids().front());
        if (node && node->app)
            node->app->part = std::make_unique<Cfg::App>(json::Value(cmd.part()), false);
    }
    if (queue.empty()) {
        // The move leaves root null before the callback, so this object no longer shares the tree
        // it hands over.
        std::shared_ptr<CfgPartInfNode> loaded = std::move(root);
        document->onTreeLoaded(std::move(loaded));
        return;
    }
    // A copy, because pop_front destroys the element that a reference would name.
    const Cfg::Id next = queue.front();
    queue.pop_front();
    requestApp(next);
}

bool ConfigMFCDoc::ResetCfgProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << LOAD_FAILED_LOG << error << std::endl;
    }
    // Cleared before the callback, so that a reply or error arriving from inside it finds no
    // document and the failure is reported once.
    if (ConfigMFCDoc* doc = document) {
        document = nullptr;
        doc->onLoadFailed(error);
    }
    return false;
}
