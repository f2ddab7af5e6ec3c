#pragma once

#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "outside/libVLMeta/procs/InitBaseProc.h"

#include <functional>
#include <memory>
#include <string>

// Finds the user's configuration node at start-up and after a configuration change:
// the App part of the id in use, a choice among several nodes, the welcome and the
// registrations of a new user, and on failure the client settings dialog. Every reply
// runs on the GUI thread. It ends with the completion callback (configuration
// established), with the main window enabled and marked without configuration, or,
// for an impersonated user that does not exist, with the program's end (exit code 4).
//
// Always owned by std::shared_ptr (create); the commands in flight keep it alive.
class InitCfgProc : public GuiDispatchCmdProc<InitBaseProc>, public CmdProcGuiErrorI {
public:
    static constexpr int EXIT_NO_IMPERSONATED_USER = 4;
    static constexpr const char* CHOOSER_TITLE = "Choose User Configuration";

    using Done = std::function<void()>;

    static std::shared_ptr<InitCfgProc> create(Done done);
    explicit InitCfgProc(Done done) : done_(std::move(done)) {}

    using InitBaseProc::visit;
    void visit(Ipc::SvcRegistered& cmd) override;
    void visit(Ipc::CfgIdsForUser& cmd) override;
    void visit(Ipc::GetAppCfg& cmd) override;

    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

private:
    std::shared_ptr<InitCfgProc> self();
    void newUser();
    void leaveWithoutCfg();
    void impersonatedUserMissing();

    Done done_;
};
