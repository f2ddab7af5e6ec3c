#pragma once

#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "service/jobs/UploadSess.h"
#include "servicelib/container/PageLoaderI.h"

#include <chrono>
#include <memory>
#include <string>

class CVLJob;
class PackWrapper;

namespace Ipc {
class PackInfo;
}

namespace VLSvc {

// One submitted mailing carried from its database to the operator's server: takes the
// upload lock, checks the mailing still waits in "upload", copies its pages as stored and
// its metadata into a temporary container file, uploads that in one session and keeps the
// mailing's status and status text up to date. Its own connection (the main handle) reads
// the mailing and runs the session on its I/O thread; status updates go through a second
// connection so they leave while the session blocks the first. Its destruction tells the
// scheduler the upload ended.
class UploadPack : public UploadSess, public DBCmdProc, public PageLoaderI {
public:
    // How long the record of a confirmed session may take to be written; a confirmation
    // that is not on record in time is discarded.
    static constexpr std::chrono::seconds MARK_WRITE_LIMIT{20};
    // The upload lock is renewed at least this often while the file is sent, so that the
    // database server can tell a live upload from one whose service is gone.
    static constexpr std::chrono::seconds LOCK_RENEW_INTERVAL{60};
    // Status values of the folder "upload".
    static constexpr long WAITING = -3;
    static constexpr long RETRY_LATER = -2;
    static constexpr long UPLOADED = -1;
    static constexpr long REJECTED_BY_SERVER = 11;
    static constexpr const char* TEMP_FILE_TEXT = "Error: temp file access";
    static constexpr const char* INVALID_USER_TEXT = "Invalid user configuration";
    static constexpr const char* UNREADABLE_TEXT = "Error: mailing metadata cannot be read";
    // The longest prefix of a temporary container's name taken from the mailing id.
    static constexpr std::size_t MAX_TEMP_PREFIX = 64;

    UploadPack(Uploader& uploader, std::string packId, DBProxies::HProxy main);
    ~UploadPack() override;

    // Sends the GetPack that takes the upload lock; everything else follows its reply.
    void start();

    // The mailing id as the start of a file name: [A-Za-z0-9._-] kept, anything else "_",
    // no leading ".", at most MAX_TEMP_PREFIX characters.
    static std::string tempFilePrefix(const std::string& packId);

    // The session's events.
    bool onProgress(std::uint64_t sent, std::uint64_t total) override;
    void onSrvPaused(std::int64_t secondsLeft) override;
    bool onDone(int code, std::string text) override;
    bool onSessionMark(const UploadMark& mark) override;

    // The database's replies.
    using DBCmdProc::visit;
    void visit(Ipc::DB::GetPack& cmd) override;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;
    void visit(Ipc::DB::GetData& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    // The page copy's requests.
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override;
    void done() override;

    const std::string& packId() const noexcept { return packId_; }

private:
    // The record of an update of this mailing: one use record (state, this host), the
    // status, the status text; folder and times unchanged.
    Ipc::PackInfo statusRecord(int useState, long status, const std::string& statusText, bool setFolder) const;
    void sendStatus(const Ipc::PackInfo& record);
    DBProxies::HProxy& statusProxy();
    void startCopy();
    // Sends the record and waits (at most MARK_WRITE_LIMIT) until the database stored it.
    bool writeNow(const Ipc::PackInfo& record);

    const std::string packId_;
    DBProxies::HProxy main_;
    DBProxies::HProxy status_;
    std::unique_ptr<CVLJob> job_;
    std::unique_ptr<PackWrapper> writer_;
    int lastPercent_ = 0;
    std::chrono::steady_clock::time_point lastRenewal_{};
    // Settling a confirmed session failed: its record stays for the next attempt.
    bool keepMark_ = false;
};

} // namespace VLSvc
