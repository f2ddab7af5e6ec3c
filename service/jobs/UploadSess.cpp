/*
 * Runs one file through an upload session on the operator's server and reports a single end
 * through onDone. upload picks one of two addresses at random, start opens a session there,
 * uploadSessData sends the file, and onDone has endSession verify it before success is recorded.
 * Most failures go to retryOtherSite, which repeats the path once at the other address. The calls
 * nest and block the caller's thread, so upload returns after the end. The session fields start
 * afresh for each address, while code_ and triedOtherSite_ are not reset, so an object serves one
 * upload.
 */
#include "service/jobs/UploadSess.h"

#include "service/core/CallLimits.h"
#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "service/jobs/OperatorRpc.h"
#include "service/jobs/Uploader.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/Random.h"
#include "shared/foundation/Sha1.h"
#include "shared/inet/EmailNotify.h"
#include "shared/inet/InetCfg.h"
#include "shared/ipc/IpcLog.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace VLSvc {

using Ipc::detail::logLine;
using Ipc::detail::trace;

namespace {

std::string jsonText(const json::Value& value) { return value.dump(); }

// The session's token: which enrolled node calls, now, on whose behalf.
json::Object sessionToken(const Config::NodeRego& node, const Cfg::Id& cfgId)
{
    json::Object token = nodeTokenObject(node, tokenTime(), false);
    if (cfgId.valid()) {
        token["cfg_id"] = json::Value(Cfg::CfgNodeId(cfgId).serialize());
        token["account"] = cfgId.accountName();
    }
    return token;
}

} // namespace

UploadSess::UploadSess(Uploader& uploader) : uploader_(uploader) {}

UploadSess::~UploadSess() { trace("\"", fileName(), "\" upload finished, ", code_); }

std::string UploadSess::fileName() const { return file_.filename().string(); }

std::string UploadSess::fileUrl() const
{
    return uploader_.config().inetCfg.srvSiteUrlFor(site_, "direct_upload/") + sessionId_ + "/" +
           Inet::ThreadInet::inst().urlEncode(fileName());
}

json::Object UploadSess::callRpc(const std::string& method, const json::Object& params, OnStop onStop)
{
    // GoOn leaves the hook empty, so a stop does not break off the call. GiveUp breaks off as soon
    // as the stop flag is set. Grace needs both the flag and STOP_GRACE passed since the call
    // began, so a call already older than that is dropped at once when the stop comes.
    Inet::RequestI::StopHook stop;
    if (onStop == OnStop::GiveUp) {
        stop = [this] { return uploader_.stopFlag(); };
    } else if (onStop == OnStop::Grace) {
        const auto started = std::chrono::steady_clock::now();
        stop = [this, started] {
            return uploader_.stopFlag() && std::chrono::steady_clock::now() - started >= STOP_GRACE;
        };
    }
    return postJsonRpc(uploader_.config(), site_, Inet::InetCfg::DEFAULT_URL_SUFFIX, makeJsonRpc(method, params),
                       stop);
}

void UploadSess::upload(const boost::filesystem::path& file)
{
    boost::system::error_code ec;
    const auto size = boost::filesystem::file_size(file, ec);
    logLine(LogPriority::Info, "Starting upload of \"", file.string(), "\", ", ec ? 0 : size, " bytes");
    file_ = file;
    try {
        initOperatorInet(uploader_.config());
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Failed to prepare the internet client for \"", fileName(), "\". ", e.what());
        onDone(RETRY, FAILED_TEXT);
        return;
    }
    // A random first address spreads the uploads over both sites; retryOtherSite covers the other
    // one.
    site_ = randomBool();
    start();
}

void UploadSess::start()
{
    if (uploader_.stopFlag()) {
        logLine(LogPriority::Info, "Stopping upload of \"", fileName(), "\". Uploads stopping.");
        onDone(LATER, STOPPING_TEXT);
        return;
    }
    // Reset for each address, as a second round must not carry the first session's id or closed
    // state into closeSession.
    sessionId_.clear();
    sessionClosed_ = false;
    leftOpen_ = false;
    // A copy, so that the key id and the encrypted token come from the same registration.
    const Config::NodeRego node = uploader_.config().nodeRego;
    if (!node.enrolled()) {
        logLine(LogPriority::Info, "Stopping upload of \"", fileName(), "\". Upload node not registered.");
        onDone(LATER, NOT_REGISTERED_TEXT);
        return;
    }
    json::Object reply;
    std::string error;
    std::string message;
    bool goOn = true;
    try {
        json::Object params;
        params["key_id"] = std::to_string(node.keyId);
        params["token"] = encryptNodeToken(node, sessionToken(node, cfgId_));
        reply = callRpc("get_session", params);
        error = Inet::RequestI::jRPCRespError(reply);
        const json::Value result = reply["result"];
        if (error.empty() && result.isObject()) {
            sessionId_ = result.asObject()["session_id"].asStringSafe();
            logLine(LogPriority::Info, "Server generated new upload session ", sessionId_, " for \"", fileName(),
                    "\"");
            // The id is handed over for the record before any byte is sent, so that an interrupted
            // upload leaves a trace to discard. The result is ignored: a missing open mark does
            // not stop the upload.
            if (!sessionId_.empty())
                onSessionMark(mark(UploadMark::State::Open));
            // A false result stops the upload after any message has been mailed below; onDone then
            // discards the session just opened.
            goOn = uploader_.applyReconfig(result.asObject()["reconfig"], message);
        }
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Failed to get session id. ", e.what());
        retryOtherSite();
        return;
    }
    if (!message.empty())
        notify("Get upload session updated service configuration.\nReconfigured service settings: " + message);
    if (!goOn) {
        onDone(LATER, RECONFIGURED_TEXT);
        return;
    }
    if (sessionId_.empty()) {
        const std::string failure = !error.empty() ? error : !message.empty() ? message : jsonText(reply);
        logLine(LogPriority::Info, "Failed to start upload session. \"", failure, "\"");
        retryOtherSite();
        return;
    }
    uploadSessData();
}

void UploadSess::retryOtherSite()
{
    if (triedOtherSite_) {
        onDone(RETRY, FAILED_TEXT);
        return;
    }
    // Closed before site_ changes, because closeSession calls the address in site_ and that must
    // be the one that opened the session. triedOtherSite_ bounds the recursion: start runs at most
    // twice, and a second failure ends with RETRY.
    closeSession(true);
    triedOtherSite_ = true;
    site_ = !site_;
    start();
}

void UploadSess::uploadSessData()
{
    if (uploader_.stopFlag()) {
        onDone(LATER, STOPPING_TEXT);
        return;
    }
    trace("Uploading file \"", fileName(), "\" in ", sessionId_);
    stalledAttempts_ = 0;
    serverPosition_ = 0;
    try {
        // Three callbacks steer the request: onProgress can break it off, resumePosition tells a
        // new attempt where to continue, and retryAttempt decides whether there is one.
        // resumePosition may leave make() by throwing ExcSrvCancel or ExcSiteUnreachable, which is
        // why those have their own handlers ahead of the general one.
        Inet::UploadFileRequest request(
            fileUrl(), file_, [this](std::uint64_t sent, std::uint64_t total) { return onProgress(sent, total); },
            [this] { return resumePosition(); });
        applyCallLimits(request, uploader_.config(), OperatorCall::Upload);
        if (wait_)
            request.setWaitFunction(wait_);
        request.setFailureHook([this](const Inet::Exc& failure) { return retryAttempt(failure); });
        request.make();
    } catch (const ExcSrvCancel& cancel) {
        srvPausedFor(cancel.value);
        return;
    } catch (const ExcSiteUnreachable& unreachable) {
        logLine(LogPriority::Warning, "Failed to upload \"", fileName(), "\" data in session ", sessionId_,
                ". The site cannot be reached: ", unreachable.reason);
        retryOtherSite();
        return;
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Failed to upload \"", fileName(), "\" data in session ", sessionId_, ". ",
                e.what());
        retryOtherSite();
        return;
    }
    // Only the transfer is finished at this point; onDone verifies the file through endSession and
    // may still turn this into a retry or a rejection.
    onDone(UPLOADED, UPLOADED_PREFIX + Platform::inst().fullHostName());
}

bool UploadSess::retryAttempt(const Inet::Exc& failure)
{
    // Neither a vanished session nor an unreachable site can be helped by another attempt here;
    // false leads to retryOtherSite, which starts over with a new session.
    if (failure.code() == SESSION_GONE_STATUS) {
        logLine(LogPriority::Warning, "The server no longer knows upload session ", sessionId_, " for \"", fileName(),
                "\"");
        return false;
    }
    if (failure.unreachable())
        return false;
    // Counted before the comparison, so a limit of N allows N-1 further attempts in a row;
    // resumePosition sets the count back to 0 when the server holds more than before.
    if (++stalledAttempts_ >= MAX_STALLED_ATTEMPTS) {
        logLine(LogPriority::Warning, "Upload session ", sessionId_, " for \"", fileName(), "\" gives up after ",
                stalledAttempts_, " attempts without progress");
        return false;
    }
    return true;
}

std::uint64_t UploadSess::resumePosition()
{
    if (uploader_.stopFlag()) {
        logLine(LogPriority::Warning, "Upload retry for \"", fileName(), "\" cancelled because uploads are stopping.");
        // Value 0 is a pause of no length: srvPausedFor discards the session, skips the wait and
        // ends with RETRY.
        throw ExcSrvCancel{0};
    }
    const std::uint64_t position = serverPosition();
    // With 0 known, an answer of 4096 counts as progress and clears the count; a second 4096 does
    // not, so the failures add up. An unknown position also leaves the count alone.
    if (position != Inet::UploadFileRequest::kUnknownPos && position > serverPosition_) {
        serverPosition_ = position;
        stalledAttempts_ = 0;
    }
    return position;
}

std::uint64_t UploadSess::serverPosition()
{
    try {
        json::Object params;
        params["uri"] = "/direct_upload/" + sessionId_ + "/" + fileName();
        const json::Object reply = callRpc("propfind", params);
        trace("Upload state for \"", fileUrl(), "\" returned from server: ", jsonText(reply));
        const std::string error = Inet::RequestI::jRPCRespError(reply);
        if (!error.empty()) {
            trace("Server error while caling propfind for ", fileName(), ". ", error);
            return Inet::UploadFileRequest::kUnknownPos;
        }
        const json::Object result = reply["result"].asObject();
        if (result.hasField("retry_after")) {
            logLine(LogPriority::Info, "Server sent retry_after for ", sessionId_, ". Response ", jsonText(result));
            const std::int64_t value = result["retry_after"].asInt();
            if (value == -1)
                srvComment_ = result["comment"].asStringSafe();
            // Must get past the handlers below to reach uploadSessData, so ExcSrvCancel may not
            // derive from std::exception.
            throw ExcSrvCancel{value};
        }
        const std::int64_t len = result["len"].asInt();
        // A negative length is treated as unknown rather than converted, which would give a huge
        // unsigned position.
        return len < 0 ? Inet::UploadFileRequest::kUnknownPos : static_cast<std::uint64_t>(len);
    } catch (const Inet::Exc& e) {
        // An unreachable site is passed up so that the other address is tried at once; other
        // errors only make the position unknown.
        if (e.unreachable())
            throw ExcSiteUnreachable{e.what()};
        trace("Exception while caling propfind for ", fileName(), ". ", e.what());
        return Inet::UploadFileRequest::kUnknownPos;
    } catch (const std::exception& e) {
        trace("Exception while caling propfind for ", fileName(), ". ", e.what());
        return Inet::UploadFileRequest::kUnknownPos;
    }
}

void UploadSess::srvPausedFor(std::int64_t value)
{
    if (value == -1) {
        logLine(LogPriority::Warning, "Server rejected session ", sessionId_, " for \"", fileName(), "\"");
        notify("Server rejected upload session for " + fileName());
        onDone(REJECTED, REJECTED_TEXT);
        return;
    }
    logLine(LogPriority::Info, "Server paused session ", sessionId_, " for ", value, "s");
    // A paused session is given up rather than resumed, so it is discarded before the wait and the
    // next attempt opens a new one.
    closeSession(true);
    {
        Uploader::PausedSession paused(uploader_);
        // A value of 0, or a negative one other than -1, gives no wait.
        const std::int64_t secs = value < 1 ? 0 : value <= MAX_PAUSE_SECS + 1 ? value : MAX_PAUSE_SECS;
        const auto startedAt = svc::Clock::steadyNow();
        const auto end = startedAt + std::chrono::seconds(secs);
        using namespace std::chrono;
        while (svc::Clock::steadyNow() < end && !uploader_.stopFlag()) {
            // One round: at most PAUSE_ROUND_SECS, cut short by a stop or by the end.
            const auto now = svc::Clock::steadyNow();
            const auto roundEnd = std::min(end, now + seconds(std::min(secs, PAUSE_ROUND_SECS)));
            // The 999 ms round the rest up to whole seconds: 29.5 s left is reported as 30,
            // exactly 30 s as 30. The call in each round lets UploadPack renew its lock and
            // refresh the text during a long pause.
            onSrvPaused(duration_cast<seconds>(end - now + milliseconds(999)).count());
            while (svc::Clock::steadyNow() < roundEnd && !uploader_.stopFlag())
                std::this_thread::sleep_for(milliseconds(50));
        }
    }
    onDone(RETRY, PAUSED_TEXT);
}

bool UploadSess::onProgress(std::uint64_t, std::uint64_t) { return !uploader_.stopFlag(); }

void UploadSess::onSrvPaused(std::int64_t) {}

// Accepting by default means a class that keeps no record, such as UploadLogs, is free to end a
// confirmed session.
bool UploadSess::onSessionMark(const UploadMark&) { return true; }

bool UploadSess::endEarlierSession(const UploadMark& earlier, bool site, bool discard)
{
    try {
        json::Object params;
        params["id"] = earlier.sessionId;
        if (discard)
            params["discard"] = true;
        const json::Object reply =
            postJsonRpc(uploader_.config(), site, Inet::InetCfg::DEFAULT_URL_SUFFIX, makeJsonRpc("end_session", params));
        const std::string error = Inet::RequestI::jRPCRespError(reply);
        logLine(LogPriority::Info, discard ? "Discarded" : "Ended", " upload session ", earlier.sessionId,
                " left by an earlier run", error.empty() ? std::string() : ". Server answered: " + error);
        // An error reply counts as an answer too: the server was reached, and a session it refuses
        // to end is not asked for again. Only an exception gives false.
        return true;
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Failed to end upload session ", earlier.sessionId, " left by an earlier run. ",
                e.what());
        return false;
    }
}

void UploadSess::settle(const UploadMark& confirmed)
{
    logLine(LogPriority::Info, "Upload session ", confirmed.sessionId,
            " was confirmed by the server before the service was interrupted; finishing it");
    sessionId_ = confirmed.sessionId;
    site_ = confirmed.site;
    // Whatever happens here, this session is never discarded: it holds the confirmed file.
    sessionClosed_ = true;
    bool answered = false;
    try {
        initOperatorInet(uploader_.config());
        // The other address is asked only when the first gave no answer and no stop is pending.
        answered = endEarlierSession(confirmed, confirmed.site, false) ||
                   (!uploader_.stopFlag() && endEarlierSession(confirmed, !confirmed.site, false));
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Failed to prepare the internet client for session ", sessionId_, ". ", e.what());
    }
    // With sessionClosed_ set, onDone skips endSession, which would need a local file that settle
    // does not have; it only records the code.
    if (answered)
        onDone(UPLOADED, UPLOADED_PREFIX + Platform::inst().fullHostName());
    else
        onDone(RETRY, FAILED_TEXT);
}

void UploadSess::discardLeftover(const UploadMark& open)
{
    try {
        initOperatorInet(uploader_.config());
        endEarlierSession(open, open.site, true);
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Failed to prepare the internet client for session ", open.sessionId, ". ",
                e.what());
    }
}

bool UploadSess::onDone(int code, std::string)
{
    logLine(LogPriority::Info, "Finishing upload session ", sessionId_, " for \"", fileName(), "\". Code ", code);
    // The session is dealt with before the code is recorded, because endSession may fail and start
    // a whole new round whose own onDone records the end. The false returned then keeps the outer
    // caller from reporting a second one.
    if (!sessionId_.empty() && !sessionClosed_) {
        if (code == UPLOADED) {
            if (!endSession())
                return false;
        } else {
            closeSession(true);
        }
    }
    if (code_ != 0)
        return false;
    code_ = code;
    return true;
}

bool UploadSess::endSession()
{
    trace("Ending upload session \"", sessionId_, "\" for \"", fileName(), "\"");
    // An empty report at the end means verified; text added on the way means failure, and rejected
    // separates a server's refusal from a result worth retrying.
    std::string report;
    bool rejected = false;
    try {
        const std::uint64_t size = boost::filesystem::file_size(file_);
        const std::string sha1 = Encrypt::sha1(file_).strValue(Encrypt::sha1::Hex);
        json::Object entry;
        entry["name"] = fileName();
        entry["sz"] = static_cast<std::int64_t>(size);
        entry["sha1"] = sha1;
        json::Array files;
        files.push_back(entry);
        json::Object params;
        params["id"] = sessionId_;
        params["files"] = files;
        const json::Object reply = callRpc("session_state", params);

        const std::string error = Inet::RequestI::jRPCRespError(reply);
        const json::Value result = reply["result"];
        const bool accepted = error.empty() && result.isObject() && result.asObject()["result"].isString() &&
                              result.asObject()["result"].asString() == "OK";
        if (!accepted) {
            logLine(LogPriority::Error, "End session ", sessionId_, " failed! Server returned: ", jsonText(reply));
            rejected = !result.isEmpty() && !result.isNull();
            report = "Failed to finalize upload session " + sessionId_ + " for \"" + fileName() + "\"";
            if (!error.empty())
                report += ". Server error: " + error;
            if (rejected) {
                report += ". Session rejected from server";
                srvComment_ = result.isObject() ? result.asObject()["result"].asStringSafe() : std::string();
            }
        } else {
            const json::Value reported = result.asObject()["files"];
            if (!reported.isArray()) {
                report += "\n\tInvalid file information in response: " + jsonText(reported);
            } else if (reported.asArray().size() != 1) {
                report += "\n\tWrong number of elements in server report: \"" +
                          std::to_string(reported.asArray().size()) + " files reported";
            } else {
                const json::Value element = reported.asArray()[0];
                if (!element.isObject()) {
                    report += "\n\tElement of unexpected type in response array: " + jsonText(element);
                } else {
                    const json::Object& got = element.asObject();
                    // Name, hash and size must all match: 1000 bytes here and 900 there is a
                    // mismatch, which discards the session and tries the other address if that is
                    // still open to try.
                    const bool same = got["name"].isString() && got["name"].asString() == fileName() &&
                                      got["sha1"].isString() && got["sha1"].asString() == sha1 &&
                                      got["sz"].isInt() && got["sz"].asInt() == static_cast<std::int64_t>(size);
                    if (!same)
                        report += "\n\t\"" + fileName() + "\" - Local #: " + sha1 + " size: " +
                                  std::to_string(size) + ". Server: \"" + jsonText(element) + "\"";
                }
            }
        }
    } catch (const std::exception& e) {
        report += std::string("\n\tError while verifying upload session. ") + e.what();
    } catch (...) {
        report += "\n\tUnknown error while trying to verify server session information";
    }
    if (report.empty()) {
        // Put on record before end_session is called: a service stopped between the two finds the
        // Confirmed mark and finishes the session instead of sending the file twice. Without that
        // record the session is discarded, so that the RETRY does not lead to a duplicate.
        if (!onSessionMark(mark(UploadMark::State::Confirmed))) {
            logLine(LogPriority::Warning, "Upload session ", sessionId_, " for \"", fileName(),
                    "\" is discarded: its confirmation could not be recorded");
            closeSession(true);
            onDone(RETRY, FAILED_TEXT);
            return false;
        }
        closeSession(false);
        return true;
    }
    logLine(LogPriority::Warning, "Failed to finalize upload session. ", report);
    // onDone discards the refused session, and retryOtherSite does so for one that failed
    // verification.
    if (rejected)
        onDone(REJECTED, END_REJECTED_TEXT);
    else
        retryOtherSite();
    return false;
}

void UploadSess::closeSession(bool discard)
{
    trace(discard ? "Discarding session " : "Ending session ", sessionId_);
    if (sessionId_.empty() || sessionClosed_)
        return;
    // A discarded or ended session is gone on the server: it is ended once.
    sessionClosed_ = true;
    bool failed = true;
    try {
        json::Object params;
        params["id"] = sessionId_;
        if (discard)
            params["discard"] = true;
        // The end of a confirmed session is not cut short by a stop; a discard gives up after
        // STOP_GRACE once the service is stopping.
        const json::Object reply = callRpc("end_session", params, discard ? OnStop::Grace : OnStop::GoOn);
        const std::string error = Inet::RequestI::jRPCRespError(reply);
        if (error.empty())
            failed = false;
        else
            logLine(LogPriority::Warning, "Ignored end session server error response. ", error);
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Ignored error while calling end session for ", sessionId_, ". ", e.what());
        // A discard that got no answer leaves the session open; UploadPack then keeps its mark so
        // the next start can discard it. An error reply from the server does not count as open.
        leftOpen_ = discard;
    } catch (...) {
        logLine(LogPriority::Error, "Ignored unknown error while calling end session for ", sessionId_);
    }
    if (failed && !discard)
        logLine(LogPriority::Warning, "Encountered error while finalizing upload session ", sessionId_,
                ". Upload content has been verified and will not be retried");
}

void UploadSess::notify(const std::string& text)
{
    const Config& cfg = uploader_.config();
    Inet::EmailNotify mail(cfg.inetCfg, cfg.emailCfg);
    mail.bodyStream() << text;
}

} // namespace VLSvc
