/*
 * Imports mailing files one after another into the database. For each file it asks whether the
 * mailing's id is already stored, lets the user decide about overwriting, copies the pages, saves
 * the mailing and goes on to the next file without waiting for the save's reply. ImportPackDlgProc
 * handles the pages of one file and keeps its counts in the owning ImportProc. State changes
 * happen on the connection's I/O thread; the user's answer is posted back there before it is used.
 * A mailing marked as being imported gets its earlier data back if the import ends before its
 * save.
 */
#include "preview/mailings/bulk/ImportProc.h"

#include "preview/mailings/bulk/BulkGui.h"
#include "preview/mailings/bulk/BulkTexts.h"

#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/VisitGuard.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <boost/filesystem/path.hpp>

namespace bulk {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string intoText(const std::string& path, const std::string& id)
{
    return "Importing " + quoted(path) + " into " + id;
}

} // namespace

// The counts come from queue_, as the parameter has been moved from; this relies on queue_ being
// declared before files_, and files_ before queued_.
ImportProc::ImportProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui,
                       std::deque<std::string> files)
    : BulkProc(proxy, std::move(progress), std::move(gui)), queue_(std::move(files)),
      files_(static_cast<std::int64_t>(queue_.size())), queued_(files_)
{
}

std::string ImportProc::readError(const std::string& path) { return "Error reading import file " + quoted(path); }

std::string ImportProc::overwriteQuestion(const Ipc::PackInfo& existing, const std::string& holders)
{
    std::string text = "Mailing " + existing.id + "-" + quoted(existing.title) + " already exisits. ";
    if (!holders.empty())
        return text + "and it is " + holders +
               "\nThe import will overwrite the mailing in the store,\nbut other processing may override it later!";
    return text + "\nThe import will completely overwrite the exisiting mailing!";
}

std::vector<std::string> ImportProc::importedIds() const { return imported_; }

void ImportProc::start()
{
    postToConnection([this] {
        if (!queue_.empty())
            startNext();
    });
}

bool ImportProc::step(const std::string& text)
{
    // The counters are read once, so that the bar and the text agree. With 4 steps, 1 outstanding,
    // 2 files and 1 queued, the bar shows 37 + 25 = 62 % and the text counts 4/6.
    const std::int64_t steps = steps_.load();
    const std::int64_t outstandingNow = outstanding();
    const std::int64_t queued = queued_.load();
    return report(importPercent(steps, outstandingNow, files_, queued), text,
                  [&] { return importText(text, steps, outstandingNow, files_, queued); });
}

// Needs a queue that is not empty. The file leaves the queue before it is read, so one that cannot
// be read counts as taken. False means that the failure has already been reported.
bool ImportProc::startNext()
{
    auto self = std::static_pointer_cast<ImportProc>(shared_from_this());
    current_ = std::make_shared<ImportPackDlgProc>(proxy(), queue_.front(), self);
    queue_.pop_front();
    queued_.store(static_cast<std::int64_t>(queue_.size()));
    if (!current_->initPack()) {
        errorInTransit(nullptr, readError(current_->path()));
        return false;
    }
    // Raised before the command becomes outstanding, so that the number of steps done does not
    // drop in between.
    steps_.fetch_add(1);
    sendCmd(std::make_shared<Ipc::DB::GetPackInfo>(self, current_->job()->id));
    return true;
}

// Goes on after a file was saved or declined. The dialog's consent is asked before another file is
// opened, and again once the new file's mailing id is known.
void ImportProc::next()
{
    if (!hasDialog())
        return;
    if (!step("Importing ... ")) {
        finish();
        return;
    }
    if (!queue_.empty() && startNext()) {
        if (!step(intoText(current_->path(), current_->job()->id)))
            finish();
        return;
    }
    // This ends the import when the user declines the last file and nothing is outstanding.
    // Otherwise the reply to a SavePack does it.
    if (outstanding() == 0 && queue_.empty())
        finish();
}

void ImportProc::visit(Ipc::DB::GetPackInfo& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        // A local reference, because current_ may be reset or replaced while this file is still in
        // use, for example while the question is open.
        const std::shared_ptr<ImportPackDlgProc> file = current_;
        if (!hasDialog() || !file) {
            replyDone();
            return;
        }
        if (!step(intoText(file->path(), file->job()->id))) {
            finish();
            replyDone();
            return;
        }
        const std::shared_ptr<Ipc::PackInfo>& existing = cmd.resp();
        if (!existing) {
            // No mailing with this id is stored, so nothing needs asking or restoring. onAnswer
            // also counts this command as answered.
            onAnswer(true, file, std::nullopt);
            return;
        }
        Platform& platform = Platform::inst();
        const std::string holders =
            existing->users.strUI(platform.fullHostName(), platform.osUser(), platform.pid(), false);
        // What the mailing was, to give it back when the import ends before its save.
        Ipc::PackInfo before(existing->id, existing->status, existing->folder, existing->title,
                             Ipc::PackInfoPartial::TIME_INVALID);
        auto self = std::static_pointer_cast<ImportProc>(shared_from_this());
        // The reply stays outstanding while the question is open, which keeps the import from
        // looking complete. The answer goes through postToConnection because onAnswer sends
        // commands and changes state of the I/O thread.
        gui()->askOkCancel(overwriteQuestion(*existing, holders), [self, file, before](bool ok) {
            self->postToConnection([self, file, before, ok] { self->onAnswer(ok, file, before); });
        });
    });
}

void ImportProc::onAnswer(bool ok, const std::shared_ptr<ImportPackDlgProc>& file,
                          const std::optional<Ipc::PackInfo>& before)
{
    if (!ok) {
        // Counted before next(), which can end the import only when nothing is outstanding.
        replyDone();
        next();
        return;
    }
    // The user may have cancelled, or the import failed, while the question was open.
    if (!hasDialog() || !step(intoText(file->path(), file->job()->id))) {
        finish();
        replyDone();
        return;
    }
    const CVLJob& job = *file->job();
    if (before) {
        // Remembered before the update below replaces the stored status, folder and title;
        // restoreOverwritten sends this record back.
        overwritten_.insert_or_assign(job.id, *before);
        steps_.fetch_add(1);
        sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(
            shared_from_this(), Ipc::PackInfo(job.id, 120, "new", "Importing...", Ipc::PackInfoPartial::TIME_INVALID)));
    }
    importFile(file);
    // Counted last, so that the outstanding count does not reach zero while importFile is still
    // sending the file's commands.
    replyDone();
}

void ImportProc::importFile(const std::shared_ptr<ImportPackDlgProc>& file)
{
    CVLJob& job = *file->job();
    if (firstFolder_.empty())
        firstFolder_ = job.folder;
    // The file's procedure takes both roles: it supplies the requested pages and receives them for
    // saving.
    job.copyPages(*file, *file);
    // The step for the SavePack below.
    steps_.fetch_add(1);
    // Cancelled or failed during the copy: the mailing is not saved half copied.
    if (!hasDialog() || file->failed()) {
        restoreOverwritten();
        return;
    }
    // Listed when the save is sent, not when it is answered; finish uses the list to close the
    // windows of these mailings.
    imported_.push_back(job.id);
    if (job.status == -3 || job.status == -2)
        job.SetStatus(-1, "Imported pack. Status reset to submitted");
    sendCmd(std::make_shared<Ipc::DB::SavePack>(shared_from_this(), job.fullPackInf(), job.serialize()));
    // The next file starts while this save is still under way.
    next();
}

void ImportProc::visit(Ipc::DB::UpdatePackInfo& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        // Replies to the importing mark and to a restore both end here; they need no more than
        // counting.
        replyDone();
        Log::Lock(LogPriority::Trace).logStreamLine()
            << "One pack status updated for importing " << (cmd.pInf() ? cmd.pInf()->id : std::string("unknown"))
            << std::endl;
    });
}

void ImportProc::visit(Ipc::DB::SavePack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        replyDone();
        // The new mailing is stored, so a later failure must not put the old status, folder and
        // title back over it.
        overwritten_.erase(cmd.inf().id);
        if (!hasDialog())
            return;
        if (outstanding() == 0 && queue_.empty()) {
            finish();
            return;
        }
        if (!step("Imported \"" + cmd.inf().id))
            finish();
    });
}

void ImportProc::finish()
{
    // The file's procedure keeps this one alive; its replies still in flight hold it.
    current_.reset();
    if (!firstFolder_.empty()) {
        // Captures copies, so the action works without this procedure. It is set before endDialog
        // because the dialog's onClose runs it.
        setFinishAction([gui = gui(), ids = imported_, folder = firstFolder_] {
            gui->closeMailingWindows(ids);
            gui->selectFolderOf(folder);
        });
    }
    endDialog();
}

void ImportProc::restoreOverwritten()
{
    // The map is emptied before anything is sent, so a second call, from a cancelled copy after a
    // failure for instance, sends nothing twice.
    for (const auto& [id, before] : std::exchange(overwritten_, {}))
        sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(shared_from_this(), before));
}

bool ImportProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    if (PacksAndInfsProc::errorInTransit(cmd, text))
        return true;
    Log::Lock(LogPriority::Error).logStreamLine() << "Packs import failed! " << text << std::endl;
    restoreOverwritten();
    failDialog(FAILED + text);
    // A GetPackInfo reply still on its way then finds no current file and is merely counted.
    current_.reset();
    return false;
}

ImportProc::ImportPackDlgProc::ImportPackDlgProc(Ipc::SvcProxy& proxy, const std::string& path,
                                                 std::shared_ptr<ImportProc> owner)
    : ImportPackProc(proxy, path), path_(path),
      reading_("Importing " + quoted(boost::filesystem::path(path).filename().string())), owner_(std::move(owner))
{
}

bool ImportProc::ImportPackDlgProc::step()
{
    // With the dialog gone there is nothing left to finish, so the copy is just told to stop.
    if (!owner_->hasDialog())
        return false;
    // Until the file has been read there is no mailing, and the text names the file alone.
    if (owner_->step(job() ? reading_ + " into " + job()->id : reading_))
        return true;
    owner_->finish();
    return false;
}

void ImportProc::ImportPackDlgProc::requestPageData(const std::string& docId, const std::string& pageId,
                                                    PageFunc func)
{
    if (!step())
        return;
    // A file that has failed to read ends the whole import with the path in the message, rather
    // than supplying more pages.
    if (failed()) {
        owner_->errorInTransit(nullptr, readError(path_));
        return;
    }
    ImportPackProc::requestPageData(docId, pageId, std::move(func));
}

void ImportProc::ImportPackDlgProc::savePage(const std::string& docId, const std::string& pageId,
                                             SharedMemBuffer data)
{
    if (!step())
        return;
    if (failed()) {
        owner_->errorInTransit(nullptr, readError(path_));
        return;
    }
    ImportPackProc::savePage(docId, pageId, std::move(data));
    // The page's command is sent by this procedure, so the owner has to be told of it. Both counts
    // rise by one, which leaves the steps done unchanged until the reply arrives.
    owner_->countSent();
    owner_->steps_.fetch_add(1);
}

void ImportProc::ImportPackDlgProc::visit(Ipc::DB::SetData& cmd)
{
    ImportPackProc::visit(cmd);
    if (!owner_->hasDialog())
        return;
    // Matches the countSent in savePage; the report after it therefore includes this page.
    owner_->replyDone();
    step();
}

bool ImportProc::ImportPackDlgProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    const bool handled = ImportPackProc::errorInTransit(cmd, text);
    // The owner restores the overwritten mailings and shows the failure, unless its base class
    // reports the error as handled; the value returned is this procedure's own.
    owner_->errorInTransit(cmd, text);
    return handled;
}

} // namespace bulk
