/*
 * Walks a changed tree, turns its marks into service commands and counts the replies until the
 * save can be finished. sendTree() runs the walk, and send() adds one to pending_ for each
 * command; replies come back through the visit() methods to step(), which reports progress and
 * takes one off. The call that brings the count to zero queues complete() on the GUI thread, which
 * clears the marks and asks for the push. The push's reply, or the first failure, ends the dialog.
 */
#include "preview/config/window/CfgSaveProc.h"

#include "preview/config/window/CfgTreeBuild.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/PartCmds.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/JsonStream.h"
#include "shared/foundation/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <sstream>

CfgSaveProc::CfgSaveProc(ProgressHandle progress, std::shared_ptr<CfgPartInfNode> root, Cfg::Id ownId)
    : progress_(std::move(progress)), root_(std::move(root)), ownId_(std::move(ownId))
{
}

void CfgSaveProc::sendTree()
{
    // The walk's own unit in pending_ is held until the whole tree is sent. With two commands the
    // count goes 1, 2, 3, and even if both replies come early it stays at 1 until the drop()
    // below.
    sendNode(*root_);
    drop();
}

void CfgSaveProc::send(std::shared_ptr<Ipc::CmdI> cmd, const Cfg::Id& id, bool touches)
{
    // Tested from the node's side: a change to a node above the program's own one counts too,
    // since its values can be inherited.
    if (touches && id.isParentOrEqual(ownId_))
        ownCfgTouched_.store(true);
    // Both counts rise before the command leaves, because its reply may arrive on the other thread
    // before sendCmd() returns.
    ++pending_;
    ++commands_;
    try {
        Proxies::inst().vlSvcProxy().sendCmd(std::move(cmd));
    } catch (const std::exception& e) {
        errorInTransit(nullptr, e.what());
    }
}

void CfgSaveProc::sendNode(CfgPartInfNode& node)
{
    // An unmarked node ends the descent, so a change deeper down is sent only if the nodes above
    // it are marked as well.
    if (!node.changed)
        return;
    // Made and dropped again before any save: the service never had it.
    if (node.created && node.erased)
        return;
    for (const auto& child : node.children)
        sendNode(*child);
    auto self = std::static_pointer_cast<Ipc::CmdProcessorI>(shared_from_this());
    // A removed node sends none of its part changes.
    if (node.erased) {
        send(std::make_shared<Ipc::RemoveCfgNode>(self, node.id(), false), node.id(), true);
        return;
    }
    // The creation carries the App part, so no separate App command follows. A created node with
    // children sends no creation of its own; complete() takes it as created once a descendant's
    // creation is confirmed.
    if (node.created && node.children.empty()) {
        const Cfg::App app = node.app && node.app->part ? *node.app->part : Cfg::App();
        send(std::make_shared<Ipc::CreateCfgNode>(self, node.id(), app, false), node.id(), false);
    } else if (node.app && node.app->changed && node.app->part) {
        send(node.app->makeSetCmd(self), node.id(), true);
    }
    // Slots without an item are null, and an item may answer with no command; both are passed
    // over.
    for (CfgPartInfI* item :
         {static_cast<CfgPartInfI*>(node.reg.get()), static_cast<CfgPartInfI*>(node.presets.get()),
          static_cast<CfgPartInfI*>(node.inet.get()), static_cast<CfgPartInfI*>(node.profiles.get()),
          static_cast<CfgPartInfI*>(node.po.get()), static_cast<CfgPartInfI*>(node.deps.get())})
        if (item && item->changed)
            if (auto cmd = item->makeSetCmd(self))
                send(std::move(cmd), node.id(), true);
}

void CfgSaveProc::drop()
{
    // After a failure the push must not start, even if the remaining replies bring the count to
    // zero.
    if (--pending_ == 0 && !failed_.load()) {
        auto self = std::static_pointer_cast<CfgSaveProc>(shared_from_this());
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { self->complete(); }, Qt::QueuedConnection);
    }
}

void CfgSaveProc::step()
{
    const std::int64_t replies = ++replies_;
    if (failed_.load() || !progress_)
        return;
    // The total can still grow while the walk runs: 3 replies to 4 commands show 75%, and 3 to 6 a
    // moment later show 50%.
    const std::int64_t commands = commands_.load();
    const std::int64_t percent = commands > 0 ? replies * 100 / commands : 100;
    std::ostringstream text;
    text << "Saving user configuration\nOverall " << percent << "% complete (" << replies << "/" << commands << ")";
    // When the dialog answers false, this reply's unit is never taken off, so the count cannot
    // reach zero and no push follows.
    if (!progress_->setProgress(static_cast<int>(percent), text.str(), true))
        return;
    drop();
}

void CfgSaveProc::complete()
{
    {
        std::lock_guard lock(mutex_);
        // The ancestors lose the mark too, as a created node with children was not sent by itself.
        for (const Cfg::Id& id : created_)
            for (CfgPartInfNode* node = cfgtree::findNode(*root_, id); node; node = node->parentNode())
                node->created = false;
        created_.clear();
    }
    root_->clearChanged();
    auto cmd = std::make_shared<Ipc::ControlSrvChanger>(shared_from_this(), Ipc::ControlSrvChanger::RESUME_AND_PUSH);
    try {
        Proxies::inst().vlSvcProxy().sendCmd(cmd);
    } catch (const std::exception& e) {
        errorInTransit(cmd, e.what());
    }
}

void CfgSaveProc::visit(Ipc::CreateCfgNode& cmd)
{
    {
        std::lock_guard lock(mutex_);
        created_.push_back(cmd.cfgId());
    }
    step();
}

void CfgSaveProc::visit(Ipc::RemoveCfgNode&) { step(); }
void CfgSaveProc::visit(Ipc::SetAppCfg&) { step(); }
void CfgSaveProc::visit(Ipc::SetRegCfg&) { step(); }
void CfgSaveProc::visit(Ipc::SetPresetsCfg&) { step(); }
void CfgSaveProc::visit(Ipc::SetInetCfg&) { step(); }
void CfgSaveProc::visit(Ipc::SetProfilesCfg&) { step(); }
void CfgSaveProc::visit(Ipc::SetPOCfg&) { step(); }
void CfgSaveProc::visit(Ipc::SetDepsCfg&) { step(); }

void CfgSaveProc::visit(Ipc::ControlSrvChanger& cmd)
{
    if (!progress_)
        return;
    if (cmd.ok()) {
        // Set before done(), so that whoever reacts to the dialog's closing already sees the
        // result.
        succeeded_.store(true);
        done();
        return;
    }
    json::Array errors;
    for (const std::string& error : cmd.errs())
        errors.push_back(json::Value(error));
    {
        std::ostringstream list;
        list << errors;
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Error while saving settings to server:\n" << list.str() << std::endl;
    }
    finishWithMessage(PUSH_FAILED);
}

bool CfgSaveProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    cmd.reset();
    // Only the first failure is logged and shown; later ones find the flag set.
    if (failed_.exchange(true))
        return false;
    {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Error while saving user settings. " << error << std::endl;
    }
    finishWithMessage(FAILED + error);
    return false;
}

void CfgSaveProc::done()
{
    if (progress_)
        progress_->close();
    progress_.reset();
}

void CfgSaveProc::finishWithMessage(const std::string& text)
{
    if (!progress_)
        return;
    progress_->setProgress(100, text, false);
    progress_->finish();
    // With the handle gone, later replies and a second ending return early, so the first final
    // message stays.
    progress_.reset();
}
