#pragma once

#include "shared/ipc/CmdI.h"

#include <memory>
#include <string>

// The GUI-thread end of a command that failed in transit. A procedure that uses GUI
// dispatch derives from GuiDispatchCmdProc<...> first and from this second; an
// override calls this default first, stops when it answers true (it never does), then
// logs the error and tells the user.
class CmdProcGuiErrorI {
public:
    virtual ~CmdProcGuiErrorI() = default;
    // Releases the command; false.
    virtual bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
    {
        (void)error;
        cmd.reset();
        return false;
    }
};
