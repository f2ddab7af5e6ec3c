/*
 * Runs the extraction of a mailing's letter pages under a progress dialog. The constructor counts
 * the pages and ties the dialog's closing to the hand-back of the mailing; startOnIoThread then
 * starts the run on the connection's thread. Requesting, rendering and finalizing each ask
 * reportProgress whether to go on. Cancelling and failures found here end in errorInTransit, which
 * shows the reason in the dialog.
 */
#include "preview/wizard/core/ExtrProc.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "shared/ipc/IpcLog.h"
#include "shared/ipc/SvcProxy.h"

#include <stdexcept>

namespace {

// Called from the initializer list, so a null dialog is refused before the constructor's body uses
// it.
ProgressHandle handleOf(ProgressDlgAsync* dialog)
{
    if (!dialog)
        throw std::invalid_argument("An extraction needs its progress dialog");
    return dialog->handle();
}

} // namespace

ExtrProc::ExtrProc(ProgressDlgAsync* dialog, std::shared_ptr<CVLJob> job, HandBack handBack)
    : ExtrProc(Proxies::inst().dbPrxyPgDta(), dialog, std::move(job), std::move(handBack))
{
}

ExtrProc::ExtrProc(Ipc::SvcProxy& proxy, ProgressDlgAsync* dialog, std::shared_ptr<CVLJob> job, HandBack handBack)
    : PageExtractProc(proxy, std::move(job)), ExtrProcBase(handleOf(dialog), pack().id)
{
    setTotalPages(letterPageCount(pack()));
    dialog->setCloseText(QString::fromLatin1(RESULTS_BUTTON));
    // Captures the mailing and not the process, so the hand-back does not depend on the run still
    // existing when the dialog closes.
    dialog->onClose = [job = packPtr(), handBack = std::move(handBack)] {
        if (handBack)
            handBack(job);
    };
    // Comes last, so that the button text and onClose are already set when the failure finishes
    // the dialog.
    if (totalPages() == 0)
        errorInTransit(nullptr, NO_PAGES);
}

ExtrProc::~ExtrProc() = default;

std::size_t ExtrProc::letterPageCount(const CVLJob& job)
{
    std::size_t total = 0;
    for (std::size_t d = 0; d < job.docCount(); ++d) {
        const CVLDocument* doc = job.doc(d);
        if (doc->isLetters())
            total += static_cast<std::size_t>(doc->GetTotalPageCount(false, true));
    }
    return total;
}

void ExtrProc::startOnIoThread(const std::shared_ptr<ExtrProc>& proc)
{
    // A run that failed already (no letter pages) has handed the mailing back by now.
    if (proc->renderState() != RUNNING)
        return;
    proc->dbPrxy().postToPrxtThread(proc, [proc] { proc->start(); });
}

void ExtrProc::requestPage(std::shared_ptr<CVLPage> page, const std::string& docId)
{
    countRequested();
    if (reportProgress())
        PageExtractProc::requestPage(std::move(page), docId);
    else
        renderFailed(false);
}

bool ExtrProc::renderPage(const PageRef& page)
{
    if (!reportProgress())
        return false;
    countRendered();
    return PageExtractProc::renderPage(page);
}

void ExtrProc::finalize()
{
    // Only the first call does the work; a repeated one must not report the end again.
    if (!firstFinalize())
        return;
    PageExtractProc::finalize();
    if (!reportProgress())
        return;
    if (renderState() >= FAILED || !errorText().empty()) {
        errorInTransit(nullptr, errorText().empty() ? std::string(RENDER_FAILED) : errorText());
        return;
    }
    if (const ProgressHandle dlg = dropDialog())
        dlg->close();
}

void ExtrProc::onCancel() { errorInTransit(nullptr, CANCELLED); }

bool ExtrProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    Ipc::detail::logLine(LogPriority::Warning, "Failed extraction. ", text);
    // Failing the rendering changes nothing once the run has ended: the run remembers.
    failed_ = true;
    // Let go first: failing the run may end it, and its end reports to a dialog it holds.
    const ProgressHandle dlg = dropDialog();
    PageExtractProc::errorInTransit(std::move(cmd), text);
    if (dlg) {
        dlg->setProgress(100, FAILED_PREFIX + text, true);
        dlg->finish();
    }
    return false;
}
