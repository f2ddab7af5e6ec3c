/*
 * Carries the start-up conversation with the service, one reply at a time. The App part reply is
 * the hub: with one id it can establish the configuration, with several it leads to the chooser,
 * with none to the welcome picture and the registrations. A choice or a registration then calls
 * start() again. Each handler opens with a Handling guard, and a path that ends the procedure
 * calls StartUpRun::ended before it shows, opens or closes anything more. The paths that give up
 * but keep the program running meet in leaveWithoutCfg.
 */
#include "preview/app/startup/InitCfgProc.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/app/CfgApp.h"
#include "preview/app/startup/ChooseCfgDlg.h"
#include "preview/app/startup/ClientConfigDlg.h"
#include "preview/app/startup/StartUpRun.h"
#include "preview/app/startup/WelcomeNewUserDlg.h"
#include "preview/qtmfc/DialogResult.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/PartCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/ServiceCmds.h"
#include "shared/foundation/Log.h"

#include <QCoreApplication>

namespace {

CVLPreviewApp& app()
{
    return *CVLPreviewApp::inst();
}

void showError(const QString& text)
{
    qtmfc::Prompt prompt;
    prompt.caption = QString::fromLatin1(CVLPreviewApp::APP_NAME);
    prompt.text = text;
    prompt.icon = qtmfc::PromptIcon::Error;
    prompt.systemModal = true;
    app().prompts().show(prompt, app().mainWindow());
}

} // namespace

std::shared_ptr<InitCfgProc> InitCfgProc::create(Done done)
{
    return std::make_shared<InitCfgProc>(std::move(done));
}

// Needs an owning shared_ptr to exist already, so it cannot be used from the constructor.
std::shared_ptr<InitCfgProc> InitCfgProc::self()
{
    // The commands hold the procedure as their processor; this one is among them.
    return std::static_pointer_cast<InitCfgProc>(shared_from_this());
}

void InitCfgProc::visit(Ipc::GetAppCfg& cmd)
{
    const StartUpRun::Handling handling(app().startUp(), *this);
    const std::vector<Cfg::Id>& ids = cmd.ids();
    // Several ids cannot be settled here; the nodes are requested by user name and the choice is
    // made when that reply arrives.
    if (ids.size() > 1) {
        Proxies::inst().vlSvcProxy().sendCmd(
            std::make_shared<Ipc::CfgIdsForUser>(self(), Proxies::inst().cfgId().userName()));
        return;
    }
    if (ids.empty()) {
        newUser();
        return;
    }
    const Cfg::Id id = ids.front();
    // Built into a local first, so that a part that throws leaves g_cfgApp as it was.
    std::unique_ptr<Cfg::App> part;
    try {
        part = std::make_unique<Cfg::App>(json::Value(cmd.part()), false);
    } catch (const std::exception& e) {
        // A part this program cannot read is a failed request, not the program's end.
        onGuiError(cmd.shared_from_this(), std::string("Invalid App part of ") + id.str() + ". " + e.what());
        return;
    }
    g_cfgApp = std::move(part);
    Proxies::inst().resetCfgId(id);
    app().updateTitle(id);
    // A marker that is not inherited establishes the configuration. With an inherited one the user
    // counts as having no node: an overridden id ends the program, any other leads to
    // registration.
    if (!g_cfgApp->field<Cfg::AppFieldIdxs::MARKER>().value.inherited) {
        // While a move is under way the procedure is not over: it returns without ended() and
        // stays the current one.
        if (chkSetMoveCfgId(id, *g_cfgApp) || movePending)
            return;
        // Set before the completion runs, so that the windows it opens find the connection in
        // place.
        Proxies::inst().setDBConnection(*g_cfgApp, nullptr);
        // Ended before the completion runs: what it opens may start the next procedure.
        app().startUp().ended(*this);
        if (done_)
            done_();
        return;
    }
    if (Proxies::inst().overridenCfgId())
        impersonatedUserMissing();
    else
        newUser();
}

void InitCfgProc::impersonatedUserMissing()
{
    app().startUp().ended(*this);
    showError(QStringLiteral("Impersonated user does not exist in current configuration.\n"
                             "Run OpsDesk to reload/fix configuration data"));
    // Set before the window closes, since close() carries no exit code; without a window quit() is
    // given it directly.
    app().setExitCode(EXIT_NO_IMPERSONATED_USER);
    if (QWidget* window = app().mainWindow())
        window->close();
    else
        app().quit(EXIT_NO_IMPERSONATED_USER);
}

void InitCfgProc::newUser()
{
    WelcomeNewUserDlg welcome(app().mainWindow());
    // The result is ignored: whether the picture is clicked away or dismissed with Escape, the
    // registration goes on.
    welcome.exec();
    Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::SvcRegistered>(self()));
}

void InitCfgProc::visit(Ipc::SvcRegistered& cmd)
{
    const StartUpRun::Handling handling(app().startUp(), *this);
    CMainMDIFrame& frame = app().mainFrame();
    // A registered service needs only the user's registration, started with empty values.
    // Otherwise the service is registered first, and the e-mail and code entered there are passed
    // on.
    if (cmd.resp()) {
        if (frame.userRegistration(std::string(), QString()))
            return start();
        return leaveWithoutCfg();
    }
    const CMainMDIFrame::ServiceRegistration reg = frame.serviceRegistration();
    if (reg.ok && frame.userRegistration(reg.email, reg.regCode))
        return start();
    leaveWithoutCfg();
}

void InitCfgProc::visit(Ipc::CfgIdsForUser& cmd)
{
    const StartUpRun::Handling handling(app().startUp(), *this);
    // While the base procedure moves the node it carries the conversation on itself.
    if (movePending)
        return;
    if (cmd.resp().empty())
        return leaveWithoutCfg();
    ChooseCfgDlg chooser(QString::fromLatin1(CHOOSER_TITLE), &cmd.resp(), app().mainWindow());
    // Only IDCANCEL stops here; IDYES, the single node taken without a dialog, goes on like IDOK.
    if (chooser.DoModal() == qtmfc::IDCANCEL)
        return leaveWithoutCfg();
    Proxies::inst().resetCfgId(cmd.resp().at(chooser.selIdx()).id);
    start();
}

// The completion callback is not called on this path, so the main window has to be enabled here.
void InitCfgProc::leaveWithoutCfg()
{
    app().startUp().ended(*this);
    {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Continuing without a user configuration" << std::endl;
    }
    CMainMDIFrame& frame = app().mainFrame();
    frame.setNoUserCfg(true);
    frame.setEnabled(true);
}

// Answers true only when the base procedure recognises the error as one in transit; the other
// failures are dealt with here and answer false.
bool InitCfgProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    const StartUpRun::Handling handling(app().startUp(), *this);
    if (InitBaseProc::errorInTransit(cmd, error)) {
        app().startUp().ended(*this);
        return true;
    }
    {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Init proc error. " << error << std::endl;
    }
    if (movePending) {
        // Cleared before asking again, because visit(CfgIdsForUser) returns at once while a move
        // is pending and the user would get no chooser.
        movePending = false;
        Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::CfgIdsForUser>(self()));
        return false;
    }
    const int tag = cmd ? cmd->tag() : -1;
    const bool discovery = tag == Ipc::GuiFwd::TAG;
    showError(discovery ? QStringLiteral("Cannot find VLService using discovery")
                        : QStringLiteral("Failed to initialize configuration. Please contact customer service"));
    // The client settings are offered only for these two failures. Once they are saved, restart()
    // begins this same procedure again.
    if (discovery || tag == Ipc::GetAppCfg::TAG) {
        ClientConfigDlg dialog(app().mainWindow());
        if (dialog.DoModal() == qtmfc::IDOK) {
            restart();
            return false;
        }
    }
    leaveWithoutCfg();
    return false;
}
