/*
 * Checks that the mailing has exactly one document, runs the letters extraction in the given
 * dialog and saves the mailing to the database once that dialog closes. Control passes through
 * callbacks: start puts save in place of the dialog's finish callback, save sends a command, and
 * the reply to it, arriving in visit, sends the next one or finishes. The displaced callback waits
 * in chained_ until the extraction has failed or the record is stored.
 */
#include "preview/wizard/core/SaveAttLtrhProc.h"

#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/shell/StringConv.h"
#include "shared/ipc/IpcLog.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {

constexpr int STATUS_NEW = 100;
constexpr const char* FOLDER_NEW = "new";
// The all-mailings window's folders of attachments and letterheads.
constexpr int ATTACHMENTS_FOLDER = 1;
constexpr int LETTERHEADS_FOLDER = 2;

} // namespace

SaveAttLtrhProc::SaveAttLtrhProc(int kind, std::shared_ptr<CVLJob> job, ProgressDlgAsync* dialog,
                                 ExtrProc::HandBack handBack, Ipc::SvcProxy* dbProxy, Ipc::SvcProxy* pageDataProxy)
    : kind_(kind),
      job_(std::move(job)),
      dialog_(dialog),
      handBack_(std::move(handBack)),
      dbProxy_(dbProxy),
      pageDataProxy_(pageDataProxy)
{
    // start uses both without checking them again.
    if (!job_ || !dialog_)
        throw std::invalid_argument("Saving as attachment or letterhead needs the mailing and its dialog");
}

SaveAttLtrhProc::~SaveAttLtrhProc() = default;

Ipc::SvcProxy& SaveAttLtrhProc::dbProxy() const { return dbProxy_ ? *dbProxy_ : Proxies::inst().dbProxy(); }

void SaveAttLtrhProc::start()
{
    if (job_->docCount() != 1) {
        Ipc::detail::logLine(LogPriority::Warning, "Cannot save as attach/lttrhd pack ", job_->id, " with ",
                             job_->docCount(), " documents");
        if (qtmfc::AppBase* app = qtmfc::AppBase::inst()) {
            qtmfc::Prompt box;
            box.caption = QCoreApplication::applicationName();
            box.text = QString::fromLatin1(NOT_SINGLE_DOCUMENT);
            box.icon = qtmfc::PromptIcon::Error;
            app->prompts().show(box, app->mainWindow());
        }
        markFailed();
        dialog_->close();
        return;
    }
    Ipc::SvcProxy& pageData = pageDataProxy_ ? *pageDataProxy_ : Proxies::inst().dbPrxyPgDta();
    // Must come before onClose is taken below: constructing the extraction installs the hand-back
    // there, which would otherwise replace save.
    extraction_ = std::make_shared<ExtrProc>(pageData, dialog_, job_, handBack_);
    chained_ = std::move(dialog_->onClose);
    // The callback's shared pointer keeps this object alive until the dialog closes, so the object
    // must already be owned by a shared_ptr when start is called.
    auto self = std::static_pointer_cast<SaveAttLtrhProc>(shared_from_this());
    dialog_->onClose = [self] { self->save(); };
    // Started last, so that a run that ends at once already finds save installed.
    ExtrProc::startOnIoThread(extraction_);
}

void SaveAttLtrhProc::save()
{
    // The dialog is going; nothing here refers to it any more.
    dialog_ = nullptr;
    // A failed or cancelled run stores nothing: the mailing goes back to the new folder and is
    // handed back as it is.
    if (!extraction_ || extraction_->failed()) {
        markFailed();
        runChained();
        return;
    }
    CVLDocument* doc = job_->doc(0);
    if (doc->id != job_->id) {
        // Copied before changeDocIdToPackId, because the command has to name the id the page data
        // was stored under.
        const std::string docId = doc->id;
        job_->changeDocIdToPackId();
        dbProxy().sendCmd(std::make_shared<Ipc::DB::ChangeDocId>(shared_from_this(), docId, job_->id));
        // The save waits for the reply, which arrives in visit(ChangeDocId). When the ids already
        // match there is nothing to wait for, and the save goes out directly.
        return;
    }
    sendSavePack();
}

void SaveAttLtrhProc::sendSavePack()
{
    dbProxy().sendCmd(std::make_shared<Ipc::DB::SavePack>(shared_from_this(), job_->fullPackInf(), job_->serialize()));
}

void SaveAttLtrhProc::visit(Ipc::DB::ChangeDocId&) { sendSavePack(); }

void SaveAttLtrhProc::visit(Ipc::DB::SavePack&)
{
    Ipc::detail::trace("Attach/Ltrhd pack ", job_->id, " metadata saved");
    runChained();
    // A kind other than LETTERHEAD opens the attachments folder. Without an application object
    // only the hand-back takes place.
    if (CVLPreviewApp* app = CVLPreviewApp::inst())
        app->mainFrame().showAllPacks(kind_ == LETTERHEAD ? LETTERHEADS_FOLDER : ATTACHMENTS_FOLDER, true);
}

bool SaveAttLtrhProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    // When the base class has dealt with the error, no message is shown here and the mailing's
    // status stays as it is.
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    Ipc::detail::logLine(LogPriority::Error, "SaveAttLtrhProc failed to save pack in DB. ", error);
    if (qtmfc::AppBase* app = qtmfc::AppBase::inst(); app && app->mainWindow()) {
        qtmfc::Prompt box;
        box.caption = QCoreApplication::applicationName();
        box.text = QString::fromLatin1(SAVE_FAILED) + fromUtf8(error);
        box.icon = qtmfc::PromptIcon::Error;
        app->prompts().show(box, app->mainWindow());
    }
    markFailed();
    return false;
}

void SaveAttLtrhProc::markFailed() { job_->setStatusFolderCfgId(STATUS_NEW, FOLDER_NEW, true); }

void SaveAttLtrhProc::runChained()
{
    // Taken out of the member before the call, so a nested or second call finds nothing to run.
    // The explicit null is needed because a moved-from std::function has an unspecified value.
    if (auto chained = std::move(chained_)) {
        chained_ = nullptr;
        chained();
    }
}
