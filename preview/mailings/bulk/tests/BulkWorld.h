#pragma once
// The world of the bulk mailing tests: a real database server with two mailing
// databases ("ann" and "bob"), mailings stored with drawn pages, a progress dialog's
// handle that records what the user would read, and the GUI thread's side as a
// recording stand-in.

#include "preview/mailings/bulk/BulkGui.h"
#include "preview/shell/ProgressReports.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/PackInfo.h"
#include "shared/foundation/SharedMemBuffer.h"
#include "shared/ipc/SvcProxy.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CVLJob;

namespace bulktest {

// The handle of a progress dialog on screen: every report it would show is recorded;
// onText (set before the work starts) runs on the reporting thread with each report's
// index and text, before the report's answer is decided, so it may cancel.
class RecordedProgress {
public:
    RecordedProgress();

    std::vector<std::string> texts() const;
    std::vector<int> percents() const;
    std::string lastText() const;
    // Waits (bounded) until the work ended the dialog; its end code (FINISHED or
    // CLOSE_NOW), none when it did not end in time.
    std::optional<std::uint32_t> waitEnded();
    void cancel() { handle->markCancelled(); }

    ProgressHandle handle;
    std::function<void(std::size_t index, const std::string& text)> onText;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<int> percents_;
    std::optional<std::uint32_t> end_;
    std::condition_variable ended_;
};

// The GUI thread's side: records the finish actions' calls and answers the overwrite
// questions from a queue (OK once it is empty), at once (the procedure takes the answer
// back to its connection's thread either way).
class RecordingGui : public bulk::BulkGui {
public:
    void askOkCancel(std::string text, std::function<void(bool ok)> answer) override;
    void openMailing(const std::string& id) override;
    void closeMailingWindows(const std::vector<std::string>& ids) override;
    void selectFolderOf(const std::string& folderWord) override;

    void answerNext(bool ok);
    std::vector<std::string> questions() const;
    std::vector<std::string> calls() const;

private:
    mutable std::mutex mutex_;
    std::deque<bool> answers_;
    std::vector<std::string> questions_;
    std::vector<std::string> calls_;
};

struct MailingSpec {
    std::string title;
    std::string folder = "draft";
    int status = 102;
    std::size_t pages = 2;
    std::int64_t releaseTime = 0;
};

class BulkWorld : public ::testing::Test {
protected:
    void SetUp() override;

    // The test's own connection to a database.
    Ipc::SvcProxy& db(const std::string& name);
    // The procedures' connection to a database (replies handled on its I/O thread,
    // which the test must not block on its own reads).
    Ipc::SvcProxy& work(const std::string& name = "ann") { return db(name + "/work"); }
    // Returns once every reply sent before on the connection has been handled.
    void flush(Ipc::SvcProxy& proxy);
    // Stores the mailing with its drawn pages; its id.
    std::string store(const MailingSpec& spec, const std::string& dbName = "ann");
    // Stores the mailing's record with empty metadata, as a record whose metadata was
    // lost reads; its id.
    std::string storeRecordOnly(const MailingSpec& spec, const std::string& dbName = "ann");
    // The stored summary (none when there is no such mailing).
    std::shared_ptr<Ipc::PackInfo> summary(const std::string& id, const std::string& dbName = "ann");
    // The mailing as stored (its metadata read back); null when it cannot be read.
    std::shared_ptr<CVLJob> mailing(const std::string& id, const std::string& dbName = "ann");
    // Every summary of the database, of any folder and status.
    std::vector<Ipc::PackInfo> all(const std::string& dbName = "ann");
    // The stored bytes of a page ("" when there are none).
    std::string pageBytes(const std::string& docId, const std::string& pageId, const std::string& dbName = "ann");
    // Whether this program holds a processing mark on the summary.
    static bool markedByUs(const Ipc::PackInfo& info);
    std::string run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd) { return exchange_->run(proxy, cmd); }

    testdb::DBServerProcess& server() { return *server_; }
    // Starts the server again on the same data (after it was killed and reaped); the
    // connections made so far go.
    void restartServer();

    testfs::TempDir serverData_;
    std::optional<testdb::DBServerProcess> server_;
    testfs::TempDir files_;
    RecordedProgress progress_;
    std::shared_ptr<RecordingGui> gui_ = std::make_shared<RecordingGui>();
    std::shared_ptr<testdb::DBExchange> exchange_ = std::make_shared<testdb::DBExchange>();

private:
    std::map<std::string, std::unique_ptr<Ipc::SvcProxy>> proxies_;
};

// A drawn page as the printing side stores it: a metafile naming the page, compressed.
SharedMemBuffer drawnPage(const std::string& label);

} // namespace bulktest
