#pragma once

#include "outside/libVLMeta/procs/PacksAndInfsProc.h"
#include "preview/shell/ProgressReports.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bulk {

class BulkGui;

// The base of the bulk mailing procedures (consolidation, export, import, clone): a
// PacksAndInfsProc on one connection that reports to a progress dialog from that
// connection's I/O thread.
//
// The dialog is reached only through its thread-safe handle, which the procedure
// forgets once it has ended the dialog or the dialog refused a report; from then on it
// reports nothing. What is to happen when the dialog's window goes (open the result,
// select a folder) is left here as the finish action, which the dialog's onClose runs
// on the GUI thread (runFinishAction).
class BulkProc : public PacksAndInfsProc {
public:
    BulkProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui);

    // GUI thread, from the dialog's onClose: the finish action left so far, once.
    void runFinishAction();
    bool hasDialog() const;

protected:
    // Reports the step (its text, then line(): the whole text shown); when the dialog
    // refuses (cancelled or ended) the procedure ends it and forgets it. False then, and
    // when it was forgotten before. A report that moves neither the bar nor the step's
    // text only asks whether the dialog still wants reports: work that reports every
    // page would otherwise wake the GUI thread for each one to redraw a counter. The
    // line is built only when it is posted.
    template <class Line>
    bool report(int percent, const std::string& step, Line&& line)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!progress_)
                return false;
            if (percent == lastPercent_ && step == lastStep_) {
                if (!progress_->cancelled() && !progress_->done() && !progress_->destroyed())
                    return true;
            } else if (progress_->setProgress(percent, line(), true)) {
                lastPercent_ = percent;
                lastStep_ = step;
                return true;
            }
        }
        refuse();
        return false;
    }
    // Reports the step with the counters of work done: total steps minus the commands
    // outstanding.
    bool reportDone(const std::string& text, std::int64_t total);
    // Reads each mailing (GetPack of its id, nothing else asked of the record).
    void readEach(const std::vector<std::string>& ids);
    // The mailing a GetPack read; null, after failing the command with the text, when
    // the reply holds no mailing.
    std::shared_ptr<CVLJob> mailingRead(Ipc::DB::GetPack& cmd, const std::string& failure);
    // Ends the dialog (its window closes); nothing when already forgotten.
    void endDialog();
    // Shows the failure text at 100 % and finishes the dialog (the user closes it).
    // False when the dialog had been forgotten before.
    bool failDialog(const std::string& text);
    void setFinishAction(std::function<void()> action);
    const std::shared_ptr<BulkGui>& gui() const noexcept { return gui_; }
    // Runs the work on the connection's I/O thread, where the replies are handled, so
    // that no reply is handled before the work has sent all it meant to. What the work
    // throws becomes the procedure's failure (errorInTransit without a command).
    void postToConnection(std::function<void()> work);

private:
    ProgressHandle takeDialog();
    // The dialog refused a report: it is ended and forgotten.
    void refuse();

    const std::shared_ptr<BulkGui> gui_;
    mutable std::mutex mutex_;
    ProgressHandle progress_;
    int lastPercent_ = -1;
    std::string lastStep_;
    std::function<void()> finish_;
};

} // namespace bulk
