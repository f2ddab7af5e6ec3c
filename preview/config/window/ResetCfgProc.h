#pragma once

#include "preview/config/window/ConfigMFCDoc.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <deque>
#include <memory>

// Loads the configuration tree for the document: the service's id tree, then the App
// part of each node, one request at a time (the root first, then pre-order). Replies
// run on the GUI thread; once the document lets go (document cleared) they do nothing.
class ConfigMFCDoc::ResetCfgProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    explicit ResetCfgProc(ConfigMFCDoc* doc);

    // Asks for the id tree.
    void start();

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::CfgIdsTree& cmd) override;
    void visit(AppItem::GetCmd& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

    ConfigMFCDoc* document;
    std::shared_ptr<CfgPartInfNode> root;
    std::deque<Cfg::Id> queue;

private:
    void requestApp(const Cfg::Id& id);
    void queueSubtree(CfgPartInfNode& node);
};
