#pragma once

#include "service/jobs/UploadMark.h"
#include "servicelib/cfg/CfgId.h"
#include "shared/foundation/Json.h"
#include "shared/inet/UploadFileRequest.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace VLSvc {

class Uploader;

// One file sent to the operator's server inside one upload session: "get_session" with
// the node token, the PUT (resumed from the position "propfind" reports, paused or
// rejected by the server), "session_state" confirming name, size and SHA-1, then
// "end_session". A failure before the confirmation starts over once on the other site.
// The session runs on the calling thread and blocks it; the owner (a mailing upload, a
// log upload) hears progress, pauses and the end through the three virtual operations.
class UploadSess {
public:
    // Codes handed to onDone.
    enum Code : int {
        NOT_STARTED = 1,   // the mailing no longer waits for upload
        LATER = 2,         // ended on the service's side; tried on a later listing
        RETRY = 3,         // failed or paused; tried again soon
        REJECTED = 4,      // rejected by the server
        UPLOADED = 5,      // uploaded and confirmed
    };

    static constexpr const char* STOPPING_TEXT = "Error: service stopping";
    static constexpr const char* NOT_REGISTERED_TEXT = "Error: service not registered";
    static constexpr const char* RECONFIGURED_TEXT = "Service reconfigured, will try again";
    static constexpr const char* FAILED_TEXT = "Upload failed, will try again";
    static constexpr const char* PAUSED_TEXT = "Upload was paused, trying again";
    static constexpr const char* REJECTED_TEXT = "Rejected by server";
    static constexpr const char* END_REJECTED_TEXT = "End session rejected by server";
    static constexpr const char* UPLOADED_PREFIX = "Uploaded from ";

    // The longest server pause waited out, in seconds.
    static constexpr std::int64_t MAX_PAUSE_SECS = 31449599;
    // How long a discard may still take once the uploads stop.
    static constexpr std::chrono::seconds STOP_GRACE{5};
    // A server pause is waited out in rounds of this many seconds at most.
    static constexpr std::int64_t PAUSE_ROUND_SECS = 3;

    // One session on one site ends as a failure (the other site is tried, or the upload
    // ends with RETRY) after this many failed transfer attempts in a row in which the
    // server's position did not move forward; at once when the site cannot be reached or
    // answers 409 (it no longer knows the session).
    static constexpr std::uint32_t MAX_STALLED_ATTEMPTS = 3;
    static constexpr int SESSION_GONE_STATUS = 409;

    // Leaves the transfer's position callback: 0 when uploads are stopping, else the
    // server's "retry_after" (-1: rejected).
    struct ExcSrvCancel {
        std::int64_t value;
    };
    // Leaves the transfer's position callback when the session's site cannot be reached.
    struct ExcSiteUnreachable {
        std::string reason;
    };

    explicit UploadSess(Uploader& uploader);
    UploadSess(const UploadSess&) = delete;
    UploadSess& operator=(const UploadSess&) = delete;
    virtual ~UploadSess();

    // Runs the whole session for the file and returns when it has ended; the end is
    // reported through onDone.
    void upload(const boost::filesystem::path& file);
    // Finishes a session whose file the operator confirmed before this service was cut
    // off: "end_session" for it on its site, else on the other. Any answer settles it
    // (an ended or forgotten session answers an error: its content was verified, as a
    // failed "end_session" after the confirmation is): onDone(UPLOADED). No answer from
    // either site: onDone(RETRY), and the session is left as it is, never discarded.
    void settle(const UploadMark& mark);
    // Discards a session that a cut-off upload left open; what the operator answers is
    // logged and changes nothing.
    void discardLeftover(const UploadMark& mark);

    // Bytes of the file sent so far; false stops the transfer. Base: true unless the
    // uploads are stopping.
    virtual bool onProgress(std::uint64_t sent, std::uint64_t total);
    // Called about every PAUSE_ROUND_SECS while a server pause is waited out. Base:
    // nothing.
    virtual void onSrvPaused(std::int64_t secondsLeft);
    // The end of the upload. Base: ends or discards the server session and records the
    // code; false when a code was recorded before (or the confirmation ended the upload
    // another way). Owners call it first and act only on true.
    virtual bool onDone(int code, std::string text);
    // Where the session stands, for the owner to keep: Open once the operator gave the
    // session (the answer is ignored), Confirmed once the file was confirmed and before
    // the session is ended. On false for Confirmed the session is discarded and the
    // upload ends with RETRY: what was not recorded must not reach the operator. Base:
    // true.
    virtual bool onSessionMark(const UploadMark& mark);

    // 0 until the first successful onDone.
    int recordedCode() const noexcept { return code_; }
    // The reason the server gave with a rejection (may be empty).
    const std::string& serverComment() const noexcept { return srvComment_; }
    // The user on whose behalf the file goes (may stay invalid).
    void setCfgId(Cfg::Id id) { cfgId_ = std::move(id); }
    const Cfg::Id& cfgId() const noexcept { return cfgId_; }

    // Tests shorten the transfer's back-off between attempts.
    void setWaitFunction(Inet::UploadFileRequest::WaitFn wait) { wait_ = std::move(wait); }

protected:
    Uploader& uploader() const noexcept { return uploader_; }
    const std::string& sessionId() const noexcept { return sessionId_; }
    const boost::filesystem::path& filePath() const noexcept { return file_; }
    // The discard of the current session got no answer (a stop gave it up, the site was
    // gone): the operator may still hold it open.
    bool sessionLeftOpen() const noexcept { return leftOpen_; }

private:
    void start();
    void retryOtherSite();
    void uploadSessData();
    std::uint64_t resumePosition();
    // "propfind": the bytes the server holds, or kUnknownPos. Throws ExcSrvCancel for a
    // pause or rejection, ExcSiteUnreachable when the site cannot be reached.
    std::uint64_t serverPosition();
    // Whether a failed transfer attempt is tried again on this site.
    bool retryAttempt(const Inet::Exc& failure);
    void srvPausedFor(std::int64_t value);
    // Confirms the file with "session_state" and ends the session; false when the
    // upload was ended another way (rejection, the other site).
    bool endSession();
    void closeSession(bool discard);
    void notify(const std::string& text);
    // "end_session" for an earlier session on one site; true when the site answered.
    bool endEarlierSession(const UploadMark& mark, bool site, bool discard);
    UploadMark mark(UploadMark::State state) const { return UploadMark{state, site_, sessionId_}; }

    // What a stop of the uploads does to a call in flight.
    enum class OnStop {
        GiveUp,    // at once: the call only leads up to the confirmation
        Grace,     // after STOP_GRACE: a discard, which the operator should still get
        GoOn,      // nothing: the end of a confirmed session, bounded by the call limits
    };
    json::Object callRpc(const std::string& method, const json::Object& params, OnStop onStop = OnStop::GiveUp);
    std::string fileName() const;
    std::string fileUrl() const;

    Uploader& uploader_;
    int code_ = 0;
    Cfg::Id cfgId_;
    std::string srvComment_;
    std::string sessionId_;
    bool sessionClosed_ = false;
    bool leftOpen_ = false;
    boost::filesystem::path file_;
    bool site_ = false;
    bool triedOtherSite_ = false;
    std::uint32_t stalledAttempts_ = 0;
    std::uint64_t serverPosition_ = 0;  // what the server held at the last look
    Inet::UploadFileRequest::WaitFn wait_;
};

} // namespace VLSvc
