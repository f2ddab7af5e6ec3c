#include "preview/mailings/bulk/BulkProc.h"

#include "preview/mailings/bulk/BulkGui.h"
#include "preview/mailings/bulk/BulkTexts.h"

#include "outside/libVLDB/PackCmds.h"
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
    return std::exchange(progress_, nullptr);
}

bool BulkProc::report(int percent, const std::string& text)
{
    ProgressHandle refused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!progress_)
            return false;
        // A report that moves neither the bar nor the step's text only asks whether the
        // dialog still wants reports: work that reports every page would otherwise
        // wake the GUI thread for each one to redraw nothing but a counter.
        const std::string step = text.substr(0, text.find('\n'));
        if (percent == lastPercent_ && step == lastStep_) {
            if (!progress_->cancelled() && !progress_->done() && !progress_->destroyed())
                return true;
        } else if (progress_->setProgress(percent, text, true)) {
            lastPercent_ = percent;
            lastStep_ = step;
            return true;
        }
        refused = std::exchange(progress_, nullptr);
    }
    refused->close();
    return false;
}

bool BulkProc::reportDone(const std::string& text, std::int64_t total)
{
    const std::int64_t done = total - outstanding();
    return report(static_cast<int>(total > 0 ? done * 100 / total : 0), overallText(text, done, total));
}

void BulkProc::readEach(const std::vector<std::string>& ids)
{
    for (const std::string& id : ids)
        sendCmd(std::make_shared<Ipc::DB::GetPack>(
            shared_from_this(), Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID)));
}

void BulkProc::endDialog()
{
    if (ProgressHandle dialog = takeDialog())
        dialog->close();
}

bool BulkProc::failDialog(const std::string& text)
{
    ProgressHandle dialog = takeDialog();
    if (!dialog)
        return false;
    dialog->setProgress(100, text, true);
    dialog->finish();
    return true;
}

void BulkProc::setFinishAction(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    finish_ = std::move(action);
}

void BulkProc::postToConnection(std::function<void()> work)
{
    std::shared_ptr<Ipc::CmdProcessorI> self = shared_from_this();
    boost::asio::post(proxy().asio_svc(), [self, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            self->errorInTransit(nullptr, e.what());
        } catch (...) {
            // Nothing may leave a connection's thread: the failure ends the operation.
            Log::Lock(LogPriority::Error).logStreamLine() << "SvcProxy postToPrxtThread unknown exception" << std::endl;
            self->errorInTransit(nullptr, "unknown error");
        }
    });
}

} // namespace bulk
