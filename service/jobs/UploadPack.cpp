/*
 * Carries one mailing from its database record to a finished upload as a chain of replies. The
 * GetPack reply checks the record and starts the page copy, each GetData reply passes on one page,
 * and done closes the container and runs the blocking session, which calls back into onProgress,
 * onSessionMark and onDone. writer_ doubles as the sign that the container is still in use: onDone
 * drops it, and later page requests or replies are turned away. Commands carry a shared pointer to
 * this object, so one must own it before start.
 */
#include "service/jobs/UploadPack.h"

#include "service/core/Clock.h"
#include "service/jobs/Uploader.h"
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "servicelib/container/PackWrapper.h"
#include "shared/foundation/Platform.h"
#include "shared/ipc/CmdWaiter.h"
#include "shared/ipc/IpcLog.h"

#include <boost/filesystem/operations.hpp>

namespace VLSvc {

using Ipc::detail::logLine;
using Ipc::detail::trace;

namespace {

constexpr const char* UPLOAD_FOLDER = "upload";

const std::string& thisHost() { return Platform::inst().fullHostName(); }

} // namespace

UploadPack::UploadPack(Uploader& uploader, std::string packId, DBProxies::HProxy main)
    : UploadSess(uploader), packId_(std::move(packId)), main_(std::move(main))
{
}

UploadPack::~UploadPack()
{
    Ipc::HostPort server("", "");
    if (main_)
        server = main_.proxy()->hostPort();
    // Only a recorded RETRY passes false here. Without a main handle the server's host and port
    // stay empty.
    uploader().uploadDone(server, main_.dbName(), packId_, recordedCode() != RETRY);
    // An upload cut short by a failed database command still leaves no container behind.
    if (writer_) {
        const boost::filesystem::path path = writer_->pthFile();
        writer_.reset();
        boost::system::error_code ignored;
        boost::filesystem::remove(path, ignored);
    }
}

std::string UploadPack::tempFilePrefix(const std::string& packId)
{
    std::string prefix;
    for (const char c : packId) {
        if (prefix.size() == MAX_TEMP_PREFIX)
            break;
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        // The empty-prefix test concerns the first character alone: ".a/b" becomes "_a_b" while
        // "a.b" stays. Bytes are judged one by one, so a two-byte UTF-8 letter gives "__".
        prefix += kept && !(prefix.empty() && c == '.') ? c : '_';
    }
    return prefix;
}

Ipc::PackInfo UploadPack::statusRecord(int useState, long status, const std::string& statusText, bool setFolder) const
{
    // A negative useState leaves the use list empty, so the update carries no lock change; the
    // INVALID markers stand for fields the update leaves as they are.
    Ipc::UseInfos users;
    if (useState >= 0)
        users.emplace_back(static_cast<Ipc::UseInfo::State>(useState), thisHost());
    Ipc::PackInfo record(packId_, std::move(users), status,
                         setFolder ? std::string(UPLOAD_FOLDER) : Ipc::PackInfoPartial::STR_INVALID,
                         Ipc::PackInfoPartial::STR_INVALID);
    record.statusText = statusText;
    return record;
}

DBProxies::HProxy& UploadPack::statusProxy()
{
    // Opened on first use from the main connection's proxy; without a main handle it stays empty,
    // which writeNow tests for.
    if (!status_ && main_)
        status_ = DBProxies::HProxy(uploader().proxies(), main_.proxy()->newProxy(), main_.dbName());
    return status_;
}

void UploadPack::sendStatus(const Ipc::PackInfo& record)
{
    statusProxy().sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(shared_from_this(), record));
}

void UploadPack::start()
{
    trace(packId_, " upload started");
    Ipc::PackInfo key = statusRecord(Ipc::UseInfo::UPLOAD_LOCK, Ipc::PackInfoPartial::LONG_INVALID,
                                     Ipc::PackInfoPartial::STR_INVALID, false);
    main_.sendCmd(std::make_shared<Ipc::DB::GetPack>(shared_from_this(), key));
}

void UploadPack::visit(Ipc::DB::GetPack& cmd)
{
    // No status is written on this path: onDone is not called, and the destructor alone reports
    // the end.
    if (!cmd.respOK()) {
        logLine(LogPriority::Error, "Upload failed. Failed to get metadata for pack ", packId_, ". ");
        return;
    }
    if (uploader().stopFlag()) {
        onDone(LATER, STOPPING_TEXT);
        return;
    }
    const Ipc::PackInfo& stored = cmd.inf();
    // A mailing already at UPLOADED (-1), for example, stops here: NOT_STARTED makes onDone end
    // the use record without touching status, text or folder.
    if ((stored.status != WAITING && stored.status != RETRY_LATER) || stored.folder != UPLOAD_FOLDER) {
        logLine(LogPriority::Warning, "Upload not started, pack ", packId_,
                " is not with correct status or is no longer in the Outgoing folder");
        onDone(NOT_STARTED, "");
        return;
    }
    const UploadMark earlier = UploadMark::parse(stored.uploadSession);
    if (earlier.state == UploadMark::State::Confirmed) {
        // The operator has the file already: finish that session, never send it again.
        keepMark_ = true;
        // keepMark_ has to be set before this call, since settle ends in onDone, which reads it to
        // decide whether the stored mark survives.
        settle(earlier);
        return;
    }
    if (earlier.state == UploadMark::State::Open)
        discardLeftover(earlier);
    // Puts a RETRY_LATER mailing back to WAITING and empties the text left by the previous
    // attempt; the lock taken by GetPack is not part of this update.
    sendStatus(statusRecord(-1, WAITING, "", false));
    setCfgId(Cfg::Id(stored.cfgId, true));
    try {
        job_ = std::make_unique<CVLJob>(cmd.packData(), &stored, true);
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, "Upload failed. Pack ", packId_, " cannot be read. ", e.what());
        onDone(LATER, UNREADABLE_TEXT);
        return;
    }
    if (!cfgId().valid() || cfgId().isParentId()) {
        logLine(LogPriority::Error, "Upload failed. Pack ", packId_, " contains invalid user cfg id info. ",
                stored.cfgId);
        onDone(LATER, INVALID_USER_TEXT);
        return;
    }
    startCopy();
}

void UploadPack::startCopy()
{
    boost::filesystem::path path;
    try {
        path = Platform::inst().genPath4TempFile(tempFilePrefix(job_->id), ".vlm");
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, "Upload of ", packId_, " cannot name its temporary file. ", e.what());
        onDone(RETRY, TEMP_FILE_TEXT);
        return;
    }
    writer_ = std::make_unique<PackWrapper>(path, PackWrapper::Export, job_->id, PackWrapper::Create::Exclusive);
    job_->copyPages(*this, *writer_);
}

void UploadPack::requestPageData(const std::string& docId, const std::string& pageId, PageFunc func)
{
    if (uploader().stopFlag() || !writer_) {
        onDone(LATER, STOPPING_TEXT);
        return;
    }
    // The callback is registered before the command leaves, so that the reply in visit(GetData)
    // finds it under the same document and page names.
    PageLoaderI::requestPageData(docId, pageId, std::move(func));
    main_.sendCmd(std::make_shared<Ipc::DB::GetData>(shared_from_this(), docId, pageId));
}

void UploadPack::visit(Ipc::DB::GetData& cmd)
{
    if (uploader().stopFlag() || !writer_) {
        onDone(LATER, STOPPING_TEXT);
        return;
    }
    const MemBuffer<0>& bytes = cmd.resp();
    callPgFunc(cmd.docId(), cmd.dataName(),
               SharedMemBuffer::copyOf(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

void UploadPack::done()
{
    if (uploader().stopFlag()) {
        onDone(LATER, STOPPING_TEXT);
        return;
    }
    // The container must be complete before upload, because its size and SHA-1 are later compared
    // with what the server reports.
    if (!writer_ || !writer_->finalizeOutput(job_->serialize())) {
        onDone(RETRY, TEMP_FILE_TEXT);
        return;
    }
    upload(writer_->pthFile());
}

bool UploadPack::onProgress(std::uint64_t sent, std::uint64_t total)
{
    if (uploader().stopFlag())
        return false;
    // 5 of 1000 bytes gives 0 and 50 gives 5, which writes "5% uploaded" once; a total of 0 counts
    // as 0 percent and leaves only the timed renewals.
    const int percent = total == 0 ? 0 : static_cast<int>(sent * 100 / total);
    const auto now = svc::Clock::steadyNow();
    // The first call starts the renewal clock, so no timed renewal is due at once; the lock itself
    // dates from GetPack.
    if (lastRenewal_ == std::chrono::steady_clock::time_point{})
        lastRenewal_ = now;
    // A retried attempt starts again from what the server confirmed (after a fail-over,
    // from nothing): the text keeps the highest position reported, never going back.
    if (percent > lastPercent_) {
        lastPercent_ = percent;
        lastRenewal_ = now;
        sendStatus(statusRecord(Ipc::UseInfo::UPLOAD_LOCK, WAITING, std::to_string(percent) + "% uploaded", false));
    } else if (now - lastRenewal_ >= LOCK_RENEW_INTERVAL) {
        // A slow or stalled transfer: the lock alone, status and text as they are.
        lastRenewal_ = now;
        sendStatus(statusRecord(Ipc::UseInfo::UPLOAD_LOCK, Ipc::PackInfoPartial::LONG_INVALID,
                                Ipc::PackInfoPartial::STR_INVALID, false));
    }
    return true;
}

bool UploadPack::writeNow(const Ipc::PackInfo& record)
{
    // Goes through the second connection because the session is blocking the main one's thread,
    // and uses a waiter instead of this object so the reply can be awaited here.
    DBProxies::HProxy& proxy = statusProxy();
    if (!proxy)
        return false;
    auto waiter = std::make_shared<Ipc::CmdWaiter<Ipc::DB::CmdProcessorDBI>>();
    auto cmd = std::make_shared<Ipc::DB::UpdatePackInfo>(waiter, record);
    const std::string failure = waiter->run(*proxy.proxy(), cmd, MARK_WRITE_LIMIT);
    // An answer without a record counts as failure too: the mailing no longer exists, so there is
    // nowhere to keep the mark.
    if (!failure.empty() || !cmd->pInf()) {
        logLine(LogPriority::Warning, "Upload of ", packId_, " could not record its server session. ",
                failure.empty() ? std::string("The mailing is gone") : failure);
        return false;
    }
    return true;
}

bool UploadPack::onSessionMark(const UploadMark& mark)
{
    Ipc::PackInfo record = statusRecord(-1, Ipc::PackInfoPartial::LONG_INVALID, Ipc::PackInfoPartial::STR_INVALID, false);
    record.uploadSession = mark.text();
    if (mark.state != UploadMark::State::Confirmed) {
        // A session left open is only discarded after a crash: no need to wait for it.
        sendStatus(record);
        return true;
    }
    keepMark_ = writeNow(record);
    return keepMark_;
}

void UploadPack::onSrvPaused(std::int64_t secondsLeft)
{
    sendStatus(statusRecord(Ipc::UseInfo::UPLOAD_LOCK, WAITING,
                            "Paused from server, retry after " + std::to_string(secondsLeft) + "s", false));
}

bool UploadPack::onDone(int code, std::string text)
{
    // The base runs first because for UPLOADED it still reads the container to compare size and
    // hash, and may even send it again to the other address. When it returns false the end was
    // already recorded by an inner or earlier call, so nothing is cleaned up or written twice.
    if (!UploadSess::onDone(code, text))
        return false;
    if (writer_) {
        const boost::filesystem::path path = writer_->pthFile();
        writer_.reset();
        boost::system::error_code ec;
        boost::filesystem::remove(path, ec);
        if (ec)
            logLine(LogPriority::Warning, "Failed to remove temporary file \"", path.string(), "\", ignored. ",
                    ec.message());
    }
    const int end = Ipc::UseInfo::END_UPLOAD;
    Ipc::PackInfo record;
    switch (code) {
    case NOT_STARTED:
        record = statusRecord(end, Ipc::PackInfoPartial::LONG_INVALID, Ipc::PackInfoPartial::STR_INVALID, false);
        break;
    case LATER:
    case RETRY:
        record = statusRecord(end, RETRY_LATER, text, true);
        break;
    case REJECTED:
        record = statusRecord(end, REJECTED_BY_SERVER,
                              serverComment().empty() ? text : text + ": " + serverComment(), true);
        break;
    default:
        record = statusRecord(end, UPLOADED, text, true);
        break;
    }
    // The session is over (ended, discarded or never had): nothing of it is left to
    // settle, unless a confirmed one could not be finished or a discard got no answer
    // (the next start discards it then).
    const bool pendingConfirmed = keepMark_ && (code == LATER || code == RETRY);
    // An empty text erases the stored mark. When settle fails with RETRY, keepMark_ is set, so the
    // mark stays and the next start tries to finish that session again.
    if (code != NOT_STARTED && !pendingConfirmed && !sessionLeftOpen())
        record.uploadSession = "";
    sendStatus(record);
    return true;
}

void UploadPack::visit(Ipc::DB::UpdatePackInfo& cmd)
{
    // The reply is only checked for a status outside the four this folder uses; an empty record is
    // passed over.
    const auto& record = cmd.pInf();
    if (record && record->status != WAITING && record->status != RETRY_LATER && record->status != UPLOADED &&
        record->status != REJECTED_BY_SERVER)
        logLine(LogPriority::Error, "Uploader failed to update pack ", packId_, " status in database!");
}

bool UploadPack::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    DBCmdProc::errorInTransit(cmd, text);
    logLine(LogPriority::Warning, "Upload of ", packId_, " encounter db communication error on command ",
            cmd ? cmd->name() : "", " and may not be successful. ", text);
    return false;
}

} // namespace VLSvc
