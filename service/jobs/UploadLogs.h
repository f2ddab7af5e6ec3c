#pragma once

#include "service/jobs/UploadSess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ipc {
class SendLogs;
}

namespace VLSvc {

// A client's logs sent on to the operator's server: the client's zip archive with the
// service's own log files added, uploaded in one session on behalf of the requesting
// user, each step reported to the client on the command's progress stream. The stream
// always ends with its end marker, whatever fails.
//
// Progress: 0 "Preparing logs (<n> bytes)"; 11, 12, ... as each service log file is
// added; the upload's percentages; 100 with the final line ("Success. ..." or
// "Failure. ...", ". Upload ID <session id>" when a session existed), or 100 with
// "Temp file access failure" / "Logs sending failed" when the archive could not be built.
class UploadLogs : public UploadSess, public std::enable_shared_from_this<UploadLogs> {
public:
    // inProgress is held until the work has ended: the command server counts the request
    // as running meanwhile, so that a stop of the service waits for the session.
    UploadLogs(Uploader& uploader, std::shared_ptr<Ipc::SendLogs> cmd, std::shared_ptr<void> inProgress);
    ~UploadLogs() override;

    // Queues the first progress message and hands the work to the uploader's thread for
    // log uploads (Uploader::postLogUpload); returns at once.
    void start();

    bool onProgress(std::uint64_t sent, std::uint64_t total) override;
    bool onDone(int code, std::string text) override;

private:
    void work();

    std::shared_ptr<Ipc::SendLogs> cmd_;
    std::shared_ptr<void> inProgress_;
    int lastPercent_ = 0;
};

} // namespace VLSvc
