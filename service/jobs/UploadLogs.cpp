/*
 * Joins a client's log archive with the service's own logs and sends the result through the base
 * session, turning each step into progress messages on the client's command. start runs on the
 * caller's thread and only queues; work does the rest on the uploader's thread, and the base class
 * calls onProgress and onDone while upload is still running. upload returns after the session has
 * ended, so work can close the stream right behind it.
 */
#include "service/jobs/UploadLogs.h"

#include "service/jobs/LogArchive.h"
#include "service/jobs/Uploader.h"
#include "servicelib/commands/SendLogs.h"
#include "shared/foundation/Platform.h"
#include "shared/ipc/IpcLog.h"


namespace VLSvc {

namespace {

using Ipc::detail::logLine;

// The first progress number of the service's log files; each added file counts one up.
constexpr int FIRST_FILE_PROGRESS = 10;

std::string preparing(std::uint64_t bytes) { return "Preparing logs (" + std::to_string(bytes) + " bytes)"; }

} // namespace

UploadLogs::UploadLogs(Uploader& uploader, std::shared_ptr<Ipc::SendLogs> cmd, std::shared_ptr<void> inProgress)
    : UploadSess(uploader), cmd_(std::move(cmd)), inProgress_(std::move(inProgress))
{
}

UploadLogs::~UploadLogs() = default;

void UploadLogs::start()
{
    const std::uint64_t size = cmd_->reqDta().size();
    logLine(LogPriority::Info, "Starting Send Logs. Client logs ", size, " bytes");
    cmd_->firstProgressMsg(preparing(size));
    // The captured shared pointer keeps this object alive until work has run, so a shared_ptr must
    // own the object before start is called.
    uploader().postLogUpload([self = shared_from_this()] { self->work(); });
}

void UploadLogs::work()
{
    try {
        const auto& logs = cmd_->reqDta();
        int fileProgress = FIRST_FILE_PROGRESS;
        std::unique_ptr<LogArchive> archive;
        // The inner handler gives a temp file failure its own message and leaves archive null,
        // which skips the upload but still reaches the end marker.
        try {
            archive = std::make_unique<LogArchive>(logs.data(), logs.size(), Platform::inst().vellomarLogDir(),
                                                   Platform::inst().fullHostName(), [&](std::uint64_t bytes) {
                                                       cmd_->sendMoreProgress(++fileProgress, preparing(bytes));
                                                   });
        } catch (const LogArchive::TempFileError& e) {
            logLine(LogPriority::Warning, "Failed to write to temp file for sending logs. ", e.what());
            cmd_->sendMoreProgress(100, "Temp file access failure");
        }
        if (archive) {
            setCfgId(cmd_->userId());
            upload(archive->path());
        }
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, "Exception sending logs. ", e.what());
        cmd_->sendMoreProgress(100, "Logs sending failed");
    } catch (...) {
        logLine(LogPriority::Error, "Unknown exception sending logs");
    }
    cmd_->sendNoMoreProgress();
    inProgress_.reset();
}

bool UploadLogs::onProgress(std::uint64_t sent, std::uint64_t total)
{
    if (uploader().stopFlag())
        return false;
    if (total == 0)
        return true;
    // Whole percent, rounded down: 1 of 200 bytes gives 0, which is not above the initial 0 and
    // sends nothing.
    const int percent = static_cast<int>(sent * 100 / total);
    // A retried attempt starts again lower: the client's bar never goes back.
    if (percent > lastPercent_) {
        lastPercent_ = percent;
        cmd_->sendMoreProgress(percent, std::to_string(sent) + " out of " + std::to_string(total) + " uploaded, " +
                                            std::to_string(percent) + "%");
    }
    return true;
}

bool UploadLogs::onDone(int code, std::string text)
{
    // False means an end was already recorded, by an earlier call or one nested in this one, so no
    // second final line is sent.
    if (!UploadSess::onDone(code, text))
        return false;
    std::string line = std::move(text);
    if (!serverComment().empty())
        line += ": " + serverComment();
    line = (code == UPLOADED ? "Success. " : "Failure. ") + line;
    if (!sessionId().empty())
        line += ". Upload ID " + sessionId();
    cmd_->sendMoreProgress(100, line);
    return true;
}

} // namespace VLSvc
