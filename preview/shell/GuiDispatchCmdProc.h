#pragma once

#include "preview/shell/GuiDispatchWnd.h"

#include <memory>
#include <string>

// A command processor whose replies and transit errors are handled on the GUI thread:
// both go through GuiDispatchWnd, whose message runs the command's visit or the
// procedure's CmdProcGuiErrorI::onGuiError there. Base is a processor interface or a
// procedure base; its constructors are forwarded.
template <class Base>
class GuiDispatchCmdProc : public Base {
public:
    using Base::Base;

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { GuiDispatchWnd::inst()->queueCmd(std::move(cmd)); }

    // The failure is handled on the GUI thread: true.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        GuiDispatchWnd::inst()->queueCmd(std::move(cmd), error);
        return true;
    }
};
