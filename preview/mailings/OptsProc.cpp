/*
 * Receives the answer to a request for profiles and gives the parsed result to the options pane.
 * Bad answers go through onGuiError, which logs and shows them unless the base class has dealt
 * with them.
 */
#include "preview/mailings/CPackOptsPane.h"

#include "preview/qtmfc/AppBase.h"
#include "preview/shell/StringConv.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"

#include <QCoreApplication>

namespace {
constexpr const char* NO_PROFILES = "No configuration found while getting profiles";
}

void CPackOptsPane::OptsProc::visit(Ipc::GetProfilesCfg& cmd)
{
    if (!pane)
        return;
    // Exactly one configuration is expected; none or several count as an error.
    if (cmd.ids().size() != 1) {
        onGuiError(cmd.shared_from_this(), NO_PROFILES);
        return;
    }
    std::unique_ptr<Cfg::Profiles> part;
    try {
        part = std::make_unique<Cfg::Profiles>(json::Value(cmd.part()), false);
    } catch (const std::exception& e) {
        onGuiError(cmd.shared_from_this(), std::string(NO_PROFILES) + ". " + e.what());
        return;
    }
    pane->setProfiles(std::move(part));
}

bool CPackOptsPane::OptsProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    {
        // The inner block releases the log lock before the message box appears, so other logging
        // need not wait for the user.
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "IPC to VLSvc failed to get a cfg list. " << error << std::endl;
    }
    // Without a pane the error is still logged, but there is no window to show it over.
    if (!pane)
        return false;
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = QStringLiteral("Failed to get user configuration from Vellomar Service.\n\n") + fromUtf8(error);
    box.icon = qtmfc::PromptIcon::Error;
    qtmfc::AppBase::inst()->prompts().show(box, pane);
    return false;
}
