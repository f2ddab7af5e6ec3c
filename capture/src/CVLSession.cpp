/*
 * Carries one print job into the database as a mailing. Each command is counted in pending_ before
 * it is sent, its answer or loss takes the count down again, and the calling operation sleeps in
 * waitReplies until the count is zero. startPack must come first, because pages and the finish
 * fail without an open document. That document also tells whether the mailing is still good:
 * whoever takes it away under mutex_ ends the mailing, and a deletion, where one is owed, goes out
 * from the operation's thread and not from the one reporting the error.
 */
#include "capture/src/CVLSession.h"

#include "capture/src/CaptureLog.h"
#include "capture/src/InitProc.h"
#include "capture/src/Waits.h"
#include "outside/libVLDB/DBCmds.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/foundation/Platform.h"

#include <cstdio>
#include <utility>
#include <sstream>
#include <stdexcept>

std::string CVLSession::pageDataName(std::uint32_t page)
{
    // Ten digits, the most a 32-bit number needs, fit with their NUL. Page 7 gives "DDT320007.TDD"
    // and page 12345 gives "DDT3212345.TDD".
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04u", page);
    return std::string("DDT32") + digits + ".TDD";
}

CVLSession::CVLSession(const std::u16string& docName) : job_(Platform::utf162utf8(docName))
{
    capture::logLine(LogPriority::Info, "Created pack id " + job_.id);
}

std::shared_ptr<CVLSession> CVLSession::self()
{
    // Works only once a shared_ptr owns the session, so nothing that sends a command may be called
    // from the constructor.
    return std::static_pointer_cast<CVLSession>(shared_from_this());
}

std::u16string CVLSession::packId() const { return Platform::utf82utf16(job_.id); }

bool CVLSession::isOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return document_ != nullptr;
}

void CVLSession::startPack(const InitProc& cfg)
{
    if (g_LogVerbose)
        capture::logLine(LogPriority::Trace, "Session start pack " + job_.id);
    job_.resetCreatorCfgId();
    auto document = std::make_shared<CVLDocument>(job_.title);
    {
        // Both members change under one lock, so a reader finds either an open document with its
        // section or neither.
        std::lock_guard<std::mutex> lock(mutex_);
        document_ = document;
        section_ = document->getSection(0);
    }
    try {
        job_.addLettersDoc(document);
        // Here the job gets no configuration or presets, and registered_ stays false.
        if (cfg.usedCommonRoot()) {
            capture::logLine(LogPriority::Info, "Pack " + job_.id + " stored in temporary DB");
        } else {
            job_.Initialize(*cfg.app());
            registered_ = cfg.reg()->isRegistered();
            const Cfg::Presets::Match match = cfg.presets()->findMatch(job_.title);
            job_.resetVaulesFromDefaults(match.first, match.second, *cfg.reg(), *cfg.po());
            std::ostringstream preset;
            preset << match.second.serialize(false);
            capture::logLine(LogPriority::Info, "Pack " + job_.id + " init with doc preset regex:\"" +
                                                    match.first.strRegex() + "\", pack preset:\"" + preset.str() +
                                                    "\"");
        }
        // Until the finish the mailing shows as being created.
        job_.SetStatus(STATUS_CREATING, STATUS_CREATING_TEXT);
        // Sent without waiting: the reply is collected by the next waitReplies, so a save lost in
        // transit shows up as a failure of the first page.
        sendSavePack();
    } catch (...) {
        closeDocument();
        throw;
    }
}

bool CVLSession::addPage(const void* emf, std::uint32_t size)
{
    // Counted before anything can fail, so page numbers start at 1 and a refused page still
    // counts.
    ++pageCount_;
    if (g_LogVerbose)
        capture::logLine(LogPriority::Trace,
                         "Add page " + std::to_string(pageCount_) + " pack " + job_.id);
    try {
        if (!storePage(emf, size))
            return false;
    } catch (...) {
        // A page the model or the connection refused: the mailing cannot be completed.
        abortAfterError();
        throw;
    }
    waitReplies();
    // A transfer error during the wait has closed the mailing: this page is not stored.
    return isOpen();
}

bool CVLSession::storePage(const void* emf, std::uint32_t size)
{
    std::shared_ptr<CVLDocument> document;
    CVLSection* section = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An I/O thread may close the mailing at any moment from here on. This copy keeps the
        // document alive while the raw section pointer is used.
        document = document_;
        section = section_;
    }
    if (!document)
        return false;
    const std::string name = pageDataName(pageCount_);
    section->addPage(CVLPage::create(name), false);
    SharedMemBuffer data = PageSaverI::zipDbData(emf, size);
    // The codec answers a failure (already logged) with no bytes: never store that as
    // the page.
    if (data.size() == 0)
        throw std::runtime_error("Failed to compress page " + name);
    sendDbCmd(std::make_shared<Ipc::DB::SetData>(self(), document->id, name, std::move(data)));
    // Counted after the page was added, so both totals include it. Sheets depend on the preset's
    // duplex setting, pages do not.
    const auto sheets = static_cast<long>(document->GetTotalPageCount(job_.packPreset.duplex(), true));
    const auto pages = static_cast<long>(document->GetTotalPageCount(false, false));
    sendDbCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(self(), Ipc::PackInfo(job_.id, 1, sheets, pages)));
    return true;
}

int CVLSession::finishPack(int pageCount, const std::uint32_t* sharedPages)
{
    capture::logLine(LogPriority::Info, "Finishing pack " + job_.id + ", title \"" + job_.title + "\"");
    std::shared_ptr<CVLDocument> document;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        document = document_;
    }
    if (!document)
        return 0;
    // The sign is tested before the cast, which would turn -1 into 4294967295. If 3 pages were
    // added and the caller reports 2, the mailing is deleted rather than finished with a page
    // missing; a job without pages ends the same way.
    if (pageCount_ == 0 || pageCount < 0 || static_cast<std::uint32_t>(pageCount) != pageCount_) {
        capture::logLine(LogPriority::Error, "Failed to finalize document. Inconsistent page count (" +
                                                 std::to_string(pageCount_) + ", " + std::to_string(pageCount) + ")");
        abortPack();
        return 0;
    }
    try {
        // The list 2, 5, 0 names "DDT320002.TDD" and "DDT320005.TDD"; a list holding only the 0
        // counts as no list.
        if (sharedPages && sharedPages[0] != 0) {
            std::vector<std::string> names;
            for (const std::uint32_t* page = sharedPages; *page != 0; ++page)
                names.push_back(pageDataName(*page));
            document->SetSharedPages(std::move(names));
        }
        // Status, folder and shared pages must be set before the save, which serializes the job as
        // it stands at that moment.
        job_.SetStatus(CVLJob::STATUS_NEW, STATUS_NEW_TEXT);
        job_.setStatusFolderCfgId(CVLJob::STATUS_NEW, CVLJob::FOLDER_NEW, true);
        sendSavePack();
    } catch (...) {
        abortAfterError();
        throw;
    }
    waitReplies();
    // A command lost during the wait has closed the mailing, and waitReplies has already dealt
    // with the deletion.
    if (!isOpen())
        return 0;

    const Cfg::PackPreset& preset = job_.packPreset;
    if (!preset.autoProcess())
        return (preset.processModeClient() & Cfg::PROC_MODE_CLIENT_NO_POPUP) ? 2 : 1;
    // Also reached for a mailing in the temporary database if its preset asks for processing. The
    // mailing stays stored as new, so the finish still counts as a success.
    if (!registered_) {
        capture::logLine(LogPriority::Error, "Mailing " + job_.id +
                                                 " configured for auto processing, but user not registered. "
                                                 "Mailing skipped");
        return 2;
    }
    Proxies& proxies = Proxies::inst();
    const Cfg::App* app = job_.cfgApp();
    const std::string dbAddress = app ? app->getDBHostPort(std::string(), proxies.dbHostForced()).str() : std::string();
    // Counted before sending, because the answer may arrive on another thread before sendCmd
    // returns. If sending throws, no answer will come, so the count is taken back.
    ++pending_;
    try {
        proxies.vlSvcProxy().sendCmd(std::make_shared<Ipc::ProcessPack>(std::make_shared<ProcessPackProc>(self()),
                                                                        dbAddress, proxies.dbName(), job_.id));
    } catch (...) {
        replyDone();
        throw;
    }
    capture::logLine(LogPriority::Info, "Process pack cmd sent for " + job_.id);
    waitReplies();
    return 2;
}

void CVLSession::abortPack()
{
    capture::logLine(LogPriority::Warning, "Session aborted for pack " + job_.id);
    // Only the caller that really takes the document away sends the deletion, so a second abort
    // does nothing more.
    if (!closeDocument())
        return;
    sendDeleted();
    waitReplies();
}

void CVLSession::abortAfterError() noexcept
{
    try {
        abortPack();
    } catch (const std::exception& e) {
        // The caller reports the first error; this one only explains a mailing left
        // in "new" at status 120.
        try {
            capture::logLine(LogPriority::Error, "Failed to mark pack " + job_.id + " deleted. " + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

std::shared_ptr<CVLDocument> CVLSession::closeDocument()
{
    std::lock_guard<std::mutex> lock(mutex_);
    section_ = nullptr;
    // Moving from the pointer leaves document_ null, so of several threads closing at once just
    // one receives the document.
    return std::move(document_);
}

void CVLSession::sendSavePack()
{
    sendDbCmd(std::make_shared<Ipc::DB::SavePack>(self(), job_.fullPackInf(), job_.serialize()));
}

void CVLSession::sendDeleted()
{
    auto cmd = std::make_shared<Ipc::DB::UpdatePackInfo>(
        self(), Ipc::PackInfo(job_.id, FOLDER_DELETED, Ipc::PackInfoPartial::STR_INVALID));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Noted before the command is sent, as its loss may be reported before sendDbCmd returns
        // and errorInTransit must recognise it by then.
        deletion_ = cmd.get();
    }
    sendDbCmd(std::move(cmd));
}

void CVLSession::sendDbCmd(std::shared_ptr<Ipc::CmdI> cmd)
{
    ++pending_;
    try {
        Proxies::inst().dbProxy().sendCmd(std::move(cmd));
    } catch (...) {
        replyDone();
        throw;
    }
}

void CVLSession::replyDone()
{
    // The count drops under the mutex although it is atomic. Otherwise it could reach zero between
    // the waiter's test and its going to sleep, and the wake-up would be missed.
    std::lock_guard<std::mutex> lock(mutex_);
    if (--pending_ == 0)
        cv_.notify_all();
}

void CVLSession::waitReplies()
{
    // Each round waits for all replies and then sends a deletion that has become owed, which
    // raises the count and needs another round. Suppose a page's data is lost: round one ends with
    // a deletion owed, round two waits for it. If that is lost too, it is sent once more, and a
    // further loss leaves nothing owed and ends the loop.
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!capture::waitWithWatchdog(lock, cv_, [this] { return pending_ == 0; })) {
            // Not expected: the transport ends every command in time. The mailing cannot
            // be trusted any more; late replies still find this session alive.
            section_ = nullptr;
            document_.reset();
            lock.unlock();
            capture::logLine(LogPriority::Error, std::string("Communication error in session processor. ") +
                                                     capture::NO_ANSWER_IN_TIME);
            return;
        }
        if (!std::exchange(deletionOwed_, false))
            return;
        // sendDeleted takes the mutex itself, and locking it twice from one thread would deadlock.
        lock.unlock();
        // Sent from here rather than from the failing connection's own thread: by now
        // every command of that connection has failed, so the update goes out on a
        // fresh one instead of being lost with the old.
        try {
            sendDeleted();
        } catch (const std::exception& e) {
            capture::logLine(LogPriority::Error, "Communication error in session processor. " + std::string(e.what()));
            return;
        }
    }
}

void CVLSession::visit(Ipc::DB::SavePack&) { replyDone(); }
void CVLSession::visit(Ipc::DB::SetData&) { replyDone(); }
void CVLSession::visit(Ipc::DB::UpdatePackInfo&) { replyDone(); }

bool CVLSession::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    capture::logLine(LogPriority::Error, "Communication error in session processor. " + text);
    // The mailing is closed before this reply counts as done, so the waiting export
    // already sees it closed when it wakes; it then sends the deletion. A deletion lost
    // on a connection that was just being replaced is sent once more.
    const bool wasOpen = closeDocument() != nullptr;
    // Asked before the mutex is taken, so that no call into the proxies is made while holding it.
    const bool connectionWorks = Proxies::inst().dbConnError().empty();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // When several commands fail together, the first finds the mailing open and owes the
        // deletion; the others find it closed and add none. If the connection itself reports an
        // error, no deletion is owed.
        if (wasOpen && connectionWorks) {
            deletionOwed_ = true;
        } else if (cmd.get() == deletion_ && !deletionRetried_) {
            deletionRetried_ = true;
            deletionOwed_ = true;
        }
    }
    replyDone();
    return false;
}

void CVLSession::ProcessPackProc::visit(Ipc::ProcessPack&) { session_->replyDone(); }

void CVLSession::ProcessPackProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    try {
        cmd->accept(*this);
    } catch (const std::exception& e) {
        capture::logLine(LogPriority::Error,
                         "Failed to dispatch a command in the process pack processor. " + std::string(e.what()));
        // The request counts as answered even when handling it failed; otherwise finishPack would
        // wait until the safety bound.
        session_->replyDone();
    }
}

bool CVLSession::ProcessPackProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    capture::logLine(LogPriority::Error, "Communication error in the process pack processor. " + text);
    // Unlike a lost database command, this leaves the mailing open and undeleted: it was stored
    // complete before processing was requested.
    session_->replyDone();
    return false;
}
