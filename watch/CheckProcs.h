#pragma once
// The two procedures of one status check (CVLWatchApp). Both get their replies and
// transit errors on the GUI thread.

#include "watch/CVLWatchApp.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLMeta/procs/InitBaseProc.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The start: the App part of the user's node, then its Inet part with what it
// inherits. Any other reply is a fault (the base's visits throw).
class CVLWatchApp::InitCmdProc : public GuiDispatchCmdProc<InitBaseProc>, public CmdProcGuiErrorI {
public:
    InitCmdProc(std::weak_ptr<CVLWatchApp> app, unsigned check) : app_(std::move(app)), check_(check) {}

    using InitBaseProc::visit;
    void visit(Ipc::GetAppCfg& cmd) override;
    void visit(Ipc::GetInetCfg& cmd) override;

    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

private:
    // Runs the body while the check's owner lives; a failure becomes onGuiError.
    void guarded(Ipc::CmdI& cmd, const std::function<void(CVLWatchApp&)>& body);
    void takeApp(Ipc::GetAppCfg& cmd, CVLWatchApp& app);
    void takeInet(Ipc::GetInetCfg& cmd, CVLWatchApp& app);
    // Ends the check without a finding (the tray stays as it is).
    void skip(CVLWatchApp& app) { app.endCheck(check_); }

    std::weak_ptr<CVLWatchApp> app_;
    unsigned check_;
};

// The mailing lists of the folders "upload" and "submit", evaluated together once both
// have arrived. One per check, shared by its two requests.
class CVLWatchApp::DBCmdProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>, public CmdProcGuiErrorI {
public:
    DBCmdProc(std::weak_ptr<CVLWatchApp> app, unsigned check) : app_(std::move(app)), check_(check) {}

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override;

    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

private:
    // After both requests answered or failed, the check ends.
    void outcomeArrived(CVLWatchApp& app);

    std::weak_ptr<CVLWatchApp> app_;
    unsigned check_;
    std::vector<Ipc::PackInfo> packs_;
    bool firstArrived_ = false;
    int outcomes_ = 0;
};
