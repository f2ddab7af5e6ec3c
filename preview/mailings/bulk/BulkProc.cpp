/*
 * Common ground of the bulk mailing procedures: it ties commands on a connection to a progress
 * dialog and a finish action. The dialog handle and the action are used from more than one thread,
 * so mutex_ guards them. Whichever of refuse, endDialog and failDialog comes first takes the
 * handle; the later ones find null and leave the dialog alone. The finish action is stored during
 * the work and run once the dialog goes.
 */
#include "preview/mailings/bulk/BulkProc.h"

#include "preview/mailings/bulk/BulkGui.h"
#include "preview/mailings/bulk/BulkTexts.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "shared/foundation/Log.h"
#include "shared/ipc/SvcProxy.h"

#include <boost/asio/post.hpp>

namespace bulk {

BulkProc::BulkProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui)
    : PacksAndInfsProc(proxy), gui_(std::move(gui)), progress_(std::move(progress))
{
}

void BulkProc::runFinishAction()
{
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Emptied under the lock, so a second call runs nothing. The action itself runs after the
        // lock is released and may therefore call methods that take mutex_.
        action = std::exchange(finish_, nullptr);
    }
    if (action)
        action();
}

bool BulkProc::hasDialog() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_ != nullptr;
}

ProgressHandle BulkProc::takeDialog()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Test and removal are one step under the lock, so two threads cannot both get the handle.
    return std::exchange(progress_, nullptr);
}

void BulkProc::refuse()
{
    if (ProgressHandle refused = takeDialog())
        refused->close();
}

bool BulkProc::reportDone(const std::string& text, std::int64_t total)
{
    const std::int64_t done = total - outstanding();
    // With a total of 8 and 2 outstanding, 6 are done and the value is 75; a total of 0 gives 0
    // instead of a division by zero. The lambda borrows this call's locals, so it must not be kept
    // after the return.
    return report(static_cast<int>(total > 0 ? done * 100 / total : 0), text,
                  [&] { return overallText(text, done, total); });
}

void BulkProc::readEach(const std::vector<std::string>& ids)
{
    // One command goes out for each entry, repeated ids included. shared_from_this needs the
    // procedure to be owned by a shared_ptr, so this cannot run in a constructor.
    for (const std::string& id : ids)
        sendCmd(std::make_shared<Ipc::DB::GetPack>(
            shared_from_this(), Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID)));
}

std::shared_ptr<CVLJob> BulkProc::mailingRead(Ipc::DB::GetPack& cmd, const std::string& failure)
{
    // The failure is already reported when null comes back, so callers only need to stop there.
    if (!cmd.respOK()) {
        errorInTransit(cmd.shared_from_this(), failure);
        return nullptr;
    }
    return std::make_shared<CVLJob>(cmd.packData(), cmd.pInf().get(), false);
}

void BulkProc::endDialog()
{
    if (ProgressHandle dialog = takeDialog())
        dialog->close();
}

bool BulkProc::failDialog(const std::string& text)
{
    ProgressHandle dialog = takeDialog();
    // False tells the caller that no dialog was left to show the text.
    if (!dialog)
        return false;
    dialog->setProgress(100, text, true);
    dialog->finish();
    return true;
}

void BulkProc::setFinishAction(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an action set earlier; only the last one runs.
    finish_ = std::move(action);
}

void BulkProc::postToConnection(std::function<void()> work)
{
    // The posted work holds this reference, so the procedure lives until the work has run.
    std::shared_ptr<Ipc::CmdProcessorI> self = shared_from_this();
    boost::asio::post(proxy().asio_svc(), [self, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            // No command belongs to this failure, hence the null.
            self->errorInTransit(nullptr, e.what());
        } catch (...) {
            // Nothing may leave a connection's thread: the failure ends the operation.
            Log::Lock(LogPriority::Error).logStreamLine() << "SvcProxy postToPrxtThread unknown exception" << std::endl;
            self->errorInTransit(nullptr, "unknown error");
        }
    });
}

} // namespace bulk
