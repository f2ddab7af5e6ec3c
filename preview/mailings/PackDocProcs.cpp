/*
 * Carries out the mailing document's exchanges with the database and the service. A command is
 * sent with a procedure as its receiver; its reply comes back through the visit overload for that
 * command, and an error on the way through onGuiError. Loading and moving end by handing a CVLJob
 * to the document, and the move runs a preset reset between moving the pages and saving.
 * Procedures tied to a document ask doc() before they touch it, because the window may have closed
 * since the command was sent.
 */
#include "preview/mailings/PackDocProcs.h"

#include "preview/app/CVLPreviewApp.h"
#include "preview/shell/StringConv.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/cfg/Presets.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"
#include "shared/ipc/IpcLog.h"
#include "shared/foundation/Platform.h"
#include "shared/ipc/SvcProxy.h"

#include <QWidget>

namespace {

using Ipc::detail::logLine;
using Ipc::detail::trace;

int showBox(const std::string& text, qtmfc::PromptIcon icon, QWidget* parent = nullptr)
{
    // Without an application object no box appears and the answer is 0, so callers need no check
    // of their own.
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (!app)
        return 0;
    qtmfc::Prompt box;
    box.caption = QString::fromLatin1(CVLPreviewApp::APP_NAME);
    box.text = fromUtf8(text);
    box.icon = icon;
    return app->prompts().show(box, parent ? parent : app->mainWindow());
}

// Boxes of procedures without a document appear only while the program has its window.
void showBoxWithMainWindow(const std::string& text)
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (app && app->mainWindow())
        showBox(text, qtmfc::PromptIcon::Error);
}

// The text is made from the point of view of this process, given by host, user and pid. Callers
// take an empty result to mean that there is nobody to tell the user about.
std::string ownHolders(const Ipc::UseInfos& users, bool withUploads)
{
    Platform& platform = Platform::inst();
    return users.strUI(platform.fullHostName(), platform.osUser(), platform.pid(), withUploads);
}

std::string pathNameOf(const CPackMFCDoc& doc) { return toUtf8(doc.pathName()); }

// A load of the document failed: logged, and told while the window is there.
void reportLoadFailure(const CPackMFCDoc* doc, const char* logPrefix, const char* boxPrefix, const std::string& error)
{
    // With the document gone there is no path name to log and no window to inform, so the failure
    // is dropped.
    if (!doc)
        return;
    logLine(LogPriority::Error, logPrefix, pathNameOf(*doc), ". ", error);
    showBox(boxPrefix + error, qtmfc::PromptIcon::Error);
}

} // namespace

// ---------------------------------------------------------------- OpenPackProc

void CPackMFCDoc::OpenPackProc::visit(Ipc::DB::GetPack& cmd)
{
    CPackMFCDoc* document = doc();
    if (!document)
        return;
    if (!cmd.respOK()) {
        fail(NOT_FOUND);
        return;
    }
    const Ipc::PackInfo& record = cmd.inf();
    // Only statuses from STATUS_NEW upward are checked for unfinished printing and for other
    // holders; lower ones go straight to building the job.
    if (record.status >= STATUS_NEW) {
        if (record.status == STATUS_CREATING) {
            logLine(LogPriority::Error,
                    "Pack preview trying to open pack that is still being created " + pathNameOf(*document) + ".");
            showBox("This mailing did not print properly.\nPlease contact support for help.", qtmfc::PromptIcon::Error);
            if (qtmfc::AppBase* app = qtmfc::AppBase::inst(); app && app->mainWindow())
                app->mainWindow()->showMinimized();
            // The document never receives a job on this path, since onPackLoaded is not reached.
            return;
        }
        // Other holders are no obstacle here: the user is told and loading goes on.
        const std::string holders = ownHolders(record.users, false);
        if (!holders.empty())
            showBox("This mailing is " + holders + "\nThis preview may soon be obsolete", qtmfc::PromptIcon::Information);
    }
    // A mailing whose metadata does not read is one bad mailing, not a reason to end
    // the program with every other window's changes.
    std::shared_ptr<CVLJob> job;
    try {
        job = std::make_shared<CVLJob>(cmd.packData(), cmd.pInf().get(), true);
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    document->onPackLoaded(std::move(job));
}

bool CPackMFCDoc::OpenPackProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    // When the base answers true the error goes no further, so fail reports only what the base
    // left over.
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    fail(error);
    return false;
}

void CPackMFCDoc::OpenPackProc::fail(const std::string& error)
{
    reportLoadFailure(doc(), "Pack preview failed to load info from DB for pack ", BOX_PREFIX, error);
}

// ---------------------------------------------------------------- MoveFromTempDBProc

void CPackMFCDoc::MoveFromTempDBProc::visit(Ipc::DB::GetPack& cmd)
{
    if (!doc())
        return;
    if (!cmd.respOK()) {
        fail(NOT_FOUND);
        return;
    }
    try {
        // Kept in a member because the later replies need it: the reset changes this job, and the
        // last step gives it to the document.
        job_ = std::make_shared<CVLJob>(cmd.packData(), cmd.pInf().get(), true);
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    // The count is checked before doc(0) is asked for, so a mailing without documents ends in the
    // failure below.
    const CVLDocument* first = job_->docCount() ? job_->doc(0) : nullptr;
    if (!first) {
        fail("The mailing has no document");
        return;
    }
    // This goes to the temporary database, where the pages still are, and names the user's
    // database as the target. The reply continues in the next visit.
    tempDb_.sendCmd(std::make_shared<Ipc::DB::MoveDocToDB>(shared_from_this(), first->id, Proxies::inst().dbName()));
}

void CPackMFCDoc::MoveFromTempDBProc::visit(Ipc::DB::MoveDocToDB&)
{
    CPackMFCDoc* document = doc();
    if (!document)
        return;
    // The completion holds this procedure: it receives the save the completion sends.
    auto reset = std::make_shared<ResetPackProc>(false, document, job_, [self = shared_from_this(), job = job_] {
        // The job is serialized only when the completion runs, after the reset, so the saved
        // metadata already contains the presets applied again. The save goes to the user's
        // database, not to tempDb_.
        Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::SavePack>(self, job->fullPackInf(), job->serialize()));
    });
    // The procedure is passed to its own start because the commands sent there need a shared
    // pointer to their receiver, and this local one ends with the method.
    reset->start(reset);
}

void CPackMFCDoc::MoveFromTempDBProc::visit(Ipc::DB::SavePack&)
{
    // The document gets the job only once the save is confirmed. If the window closed meanwhile,
    // the mailing is still moved and saved.
    if (CPackMFCDoc* document = doc())
        document->onPackLoaded(job_);
}

bool CPackMFCDoc::MoveFromTempDBProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    fail(error);
    return false;
}

void CPackMFCDoc::MoveFromTempDBProc::fail(const std::string& error)
{
    reportLoadFailure(doc(), "Pack preview failed to move pack from temp DB for pack ", BOX_PREFIX, error);
}

// ---------------------------------------------------------------- ResetPackProc

CPackMFCDoc::ResetPackProc::ResetPackProc(bool resetAll, CPackMFCDoc* doc, std::shared_ptr<CVLJob> job,
                                          std::function<void()> done)
    : CmdProcDocRef(doc), resetAll_(resetAll), job_(std::move(job)), done_(std::move(done))
{
}

CPackMFCDoc::ResetPackProc::~ResetPackProc() = default;

void CPackMFCDoc::ResetPackProc::start(const std::shared_ptr<ResetPackProc>& self)
{
    Ipc::SvcProxy& svc = Proxies::inst().vlSvcProxy();
    const Cfg::Id cfgId = Proxies::inst().cfgId();
    // The presets are asked for last because their visit does the reset and needs po_ and reg_
    // filled by then. Changing the order would make it find them null and stop.
    svc.sendCmd(std::make_shared<Ipc::GetPOCfg>(self, cfgId, Ipc::Inherited::Include));
    svc.sendCmd(std::make_shared<Ipc::GetRegCfg>(self, cfgId, Ipc::Inherited::Include));
    svc.sendCmd(std::make_shared<Ipc::GetPresetsCfg>(self, cfgId, Ipc::Inherited::Include));
}

template <class PartT, class Cmd>
std::unique_ptr<PartT> CPackMFCDoc::ResetPackProc::onePart(const Cmd& cmd, const char* missing)
{
    // No id and several ids both count as failure. The null returned leaves po_ or reg_ empty,
    // which later stops the presets visit.
    if (cmd.ids().size() != 1) {
        fail(missing);
        return nullptr;
    }
    try {
        return std::make_unique<PartT>(json::Value(cmd.part()), false);
    } catch (const std::exception& e) {
        fail(e.what());
        return nullptr;
    }
}

void CPackMFCDoc::ResetPackProc::visit(Ipc::GetPOCfg& cmd)
{
    po_ = onePart<Cfg::PO>(cmd, "User configuration id incorrect or not found while looking for purchase order");
}

void CPackMFCDoc::ResetPackProc::visit(Ipc::GetRegCfg& cmd)
{
    reg_ = onePart<Cfg::Reg>(cmd, "User configuration id incorrect or not found while looking for registration");
}

void CPackMFCDoc::ResetPackProc::visit(Ipc::GetPresetsCfg& cmd)
{
    // A missing part has already gone through fail, so this stops without a second message. The
    // completion does not run either.
    if (!doc() || !reg_ || !po_)
        return;
    if (cmd.ids().size() != 1) {
        fail("User configuration id incorrect or not found while looking for presets");
        return;
    }
    // A title no preset matches is this mailing's problem; the program and its other
    // windows go on.
    try {
        const Cfg::Presets presets(json::Value(cmd.part()), false);
        // A reset of everything prefers the title of the first letter document and falls back to
        // the mailing's own title when there is none. Re-applying uses the mailing's title in
        // either case.
        std::string title = job_->title;
        if (resetAll_)
            if (const CVLDocument* first = job_->nextLttrDoc(nullptr))
                title = first->title;
        const Cfg::Presets::Match match = presets.findMatch(title);
        if (resetAll_)
            job_->reset(match.first, match.second, *reg_, *po_);
        else
            job_->resetVaulesFromDefaults(match.first, match.second, *reg_, *po_);
        trace("Pack " + job_->id + (resetAll_ ? " reset from UI. Extr. preset regex:" : " presets re-applied. Extr. preset regex:") +
              "\"" + match.first.strRegex() + "\", pack preset:\"" + match.second.name() + "\"");
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }
    // Reached only after a successful reset, since each failure returns earlier. It stands outside
    // the try block, so an exception from the completion is not reported as a failed reset.
    if (done_)
        done_();
}

bool CPackMFCDoc::ResetPackProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    fail(error);
    return false;
}

void CPackMFCDoc::ResetPackProc::fail(const std::string& error)
{
    // The three requests may all fail; the user hears of the first.
    if (std::exchange(failed_, true))
        return;
    // The log line is written even when the document has gone; only the box depends on it.
    logLine(LogPriority::Error, "Failed to reset pack " + job_->id + ". " + error);
    if (doc())
        showBox(BOX_PREFIX + error, qtmfc::PromptIcon::Error);
}

// ---------------------------------------------------------------- UpdatePackProc, SetInUseProc

void CPackMFCDoc::UpdatePackProc::visit(Ipc::DB::UpdatePackInfo& cmd)
{
    // A reply can arrive without an error and still carry no mailing info, which means that
    // nothing was updated.
    if (!cmd.pInf()) {
        fail(NO_SUCH_PACK);
        return;
    }
    trace("Pack " + id_ + " info updated");
}

void CPackMFCDoc::UpdatePackProc::visit(Ipc::DB::SavePack&)
{
    trace("Pack " + id_ + " metadata saved");
    // The save succeeded, so the document is let go; otherwise a later failure in this procedure
    // would mark it as modified.
    savedDoc_.reset();
    // The member is emptied before the call, so the action runs once at most, even if it leads
    // back to this procedure.
    if (std::function<void()> action = std::exchange(onSaved_, nullptr))
        action();
}

bool CPackMFCDoc::UpdatePackProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    fail(error);
    return false;
}

// Holds a document reference instead of a plain pointer, because the document may close before the
// reply; doc() is then null and fail leaves it alone.
void CPackMFCDoc::UpdatePackProc::watchSaveOf(CPackMFCDoc* doc) { savedDoc_ = std::make_unique<CmdProcDocRef>(doc); }

void CPackMFCDoc::UpdatePackProc::fail(const std::string& error)
{
    logLine(LogPriority::Error, "Pack preview failed to update info in DB. " + error);
    // The waiting action depends on a confirmed save, for example closing the window, so it must
    // not run after a failure.
    onSaved_ = nullptr;
    if (savedDoc_) {
        // The edits are still in the job: the user can save again or discard them.
        if (CPackMFCDoc* doc = savedDoc_->doc()) {
            doc->setModified(true);
            doc->updateTitle(true);
        }
        savedDoc_.reset();
    }
    showBoxWithMainWindow(BOX_PREFIX + error);
}

void CPackMFCDoc::SetInUseProc::visit(Ipc::DB::UpdatePackInfo& cmd)
{
    if (!cmd.pInf()) {
        fail(NO_SUCH_PACK);
        return;
    }
    logLine(LogPriority::Info, "Modification lock in DB set for " + id());
    // Uploads are included here, unlike when a mailing is opened, because they matter to someone
    // about to change it.
    const std::string holders = ownHolders(cmd.pInf()->users, true);
    // With nobody else holding the mailing the lock is logged and the user sees nothing.
    if (holders.empty())
        return;
    logLine(LogPriority::Warning, "Pack " + id() + " is " + holders);
    showBox("This mailing is " + holders + "\nSaved changes may be overriden later by other processing!",
            qtmfc::PromptIcon::Warning);
}

// ---------------------------------------------------------------- GuiAutoSavePresetsForPackProc

CPackMFCDoc::GuiAutoSavePresetsForPackProc::GuiAutoSavePresetsForPackProc(Ipc::SvcProxy& proxy, Cfg::Id userId,
                                                                          std::shared_ptr<const CVLJob> job)
    : GuiDispatchCmdProc<AutoSavePresetsForPackProc>(proxy, std::move(userId), job), id_(job->id), title_(job->title)
{
}

bool CPackMFCDoc::GuiAutoSavePresetsForPackProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    // The command is copied here, not moved as in the other procedures, because errorInTransit
    // below still needs it.
    if (CmdProcGuiErrorI::onGuiError(cmd, error))
        return true;
    // The library's own failure path ends the procedure once and calls onError.
    AutoSavePresetsForPackProc::errorInTransit(std::move(cmd), error);
    return false;
}

void CPackMFCDoc::GuiAutoSavePresetsForPackProc::visit(Ipc::GetPresetsCfg& cmd)
{
    // The reply runs on the window's thread: a part that does not read fails this save,
    // not the program.
    try {
        AutoSavePresetsForPackProc::visit(cmd);
    } catch (const std::exception& e) {
        // There is no command to hand over, as the reply did arrive and only its content failed.
        // The error then takes the same path as one from onGuiError and ends in onError.
        AutoSavePresetsForPackProc::errorInTransit(nullptr, e.what());
    }
}

void CPackMFCDoc::GuiAutoSavePresetsForPackProc::onSaved()
{
    trace("User presets updated. Auto presets for " + id_ + " \"" + title_ + "\" created/updated");
}

void CPackMFCDoc::GuiAutoSavePresetsForPackProc::onError(const std::string& text)
{
    logLine(LogPriority::Error,
            "Failure to update automatically created presets for " + id_ + " \"" + title_ + "\". " + text);
    // This procedure has no document to ask, so the main window decides whether the user sees a
    // box; the log line is written either way.
    showBoxWithMainWindow(GuiAutoSavePresetsForPackProc::BOX_PREFIX + text);
}
