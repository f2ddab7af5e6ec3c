/*
 * Ties the library's attachment step and page extraction to one run of the auto processor, named
 * by seq. Both work on the same job: replies to the first lead to proceedAfterDefaults, which
 * starts the second, and its finalize reports through extractionDone. Errors the first does not
 * handle pass to the second.
 */
#include "service/jobs/AutoProcessorProcs.h"

#include "shared/ipc/IpcLog.h"

namespace VLSvc {

using Ipc::detail::logLine;

AutoProcessor::ExtrProc::ExtrProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job,
                                  std::shared_ptr<AutoProcessor> owner, std::uint64_t seq)
    : PageExtractProc(proxy, std::move(job)), owner_(std::move(owner)), seq_(seq)
{
}

bool AutoProcessor::ExtrProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    logLine(LogPriority::Error, "Auto processor error during extraction. ", text);
    // The library's end runs finalize once the commands in flight are answered; calling
    // finalize here as well would end the item twice.
    PageRenderProc::errorInTransit(std::move(cmd), text);
    return false;
}

bool AutoProcessor::ExtrProc::renderPage(const PageRef& page)
{
    if (owner_->stopRequested())
        return false;
    return PageExtractProc::renderPage(page);
}

void AutoProcessor::ExtrProc::finalize()
{
    if (!firstFinalize())
        return;
    std::string failure;
    if (owner_->stopRequested()) {
        failure = "Failed to finalize extraction for " + owner_->packOf(seq_) + ". Service stopping.";
    } else if (renderState() >= FAILED) {
        failure = failureText();
        // extractionDone reads an empty text as success, so a failed rendering must always supply
        // one.
        if (failure.empty())
            failure = "Page rendering failed.";
    } else {
        PageExtractProc::finalize();
        failure = errorText();
    }
    owner_->extractionDone(seq_, packPtr(), failure);
}

// extr_ is declared before owner_ and so initialized first; it copies owner before the move
// empties it.
AutoProcessor::AddDefsExtrProc::AddDefsExtrProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job,
                                                std::shared_ptr<AutoProcessor> owner, std::uint64_t seq)
    : AddPresetAttsLtrhsProc(proxy, job), extr_(std::make_shared<ExtrProc>(proxy, job, owner, seq)),
      owner_(std::move(owner)), seq_(seq)
{
}

bool AutoProcessor::AddDefsExtrProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    if (AddPresetAttsLtrhsProc::errorInTransit(cmd, text))
        return true;
    return extr_->errorInTransit(std::move(cmd), text);
}

void AutoProcessor::AddDefsExtrProc::visit(Ipc::DB::GetPack& cmd)
{
    // The base takes the reply first, so that proceedAfterDefaults sees its effect in failed() and
    // pending().
    AddPresetAttsLtrhsProc::visit(cmd);
    owner_->proceedAfterDefaults(seq_, *this);
}

} // namespace VLSvc
