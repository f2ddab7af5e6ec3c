/*
 * Gives the bulk tests a real database server to work against, and recorders that take the place
 * of the progress dialog and the user. Tests store mailings through named connections, run an
 * operation with the recorders, then read the mailings, pages and recorded calls back. The
 * recorders lock their state because the operations report from a connection's thread while the
 * test reads. Connections are made on first use and belong to the running server, so a restart
 * drops them first.
 */
#include "preview/mailings/bulk/tests/BulkWorld.h"

#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/svcstub/TestWait.h"
#include "tests/tools/emfgen/EmfGen.h"
#include "tools/vldemo/Mailings.h"

#include <chrono>

namespace bulktest {

// A report with text adds one entry to both lists, so a text and its percentage share an index; a
// report without text is the end and wakes waitEnded.
RecordedProgress::RecordedProgress()
    : handle(std::make_shared<ProgressReports>([this](std::uint32_t update, const std::string* text) {
          std::function<void(std::size_t, const std::string&)> hook;
          std::size_t index = 0;
          {
              std::lock_guard<std::mutex> lock(mutex_);
              if (text) {
                  texts_.push_back(*text);
                  percents_.push_back(static_cast<int>(update & ProgressReports::PERCENT_MASK));
                  index = texts_.size() - 1;
                  hook = onText;
              } else {
                  end_ = update & ProgressReports::CODE_MASK;
                  ended_.notify_all();
              }
          }
          // Called after the lock is released, so a hook may itself call texts() or percents();
          // with the lock held that would deadlock. The copy taken under the lock is the one that
          // runs.
          if (hook)
              hook(index, *text);
      }))
{
    handle->setShown(true);
}

std::vector<std::string> RecordedProgress::texts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

std::vector<int> RecordedProgress::percents() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return percents_;
}

std::string RecordedProgress::lastText() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.empty() ? std::string() : texts_.back();
}

std::optional<std::uint32_t> RecordedProgress::waitEnded()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before waiting, so an end that was reported earlier returns at
    // once. After 30 seconds without an end the result is empty.
    ended_.wait_for(lock, std::chrono::seconds(30), [this] { return end_.has_value(); });
    return end_;
}

void RecordingGui::askOkCancel(std::string text, std::function<void(bool ok)> answer)
{
    // Without a prepared answer the user says OK. Prepared ones are used up in order, one for each
    // question.
    bool ok = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        questions_.push_back(std::move(text));
        if (!answers_.empty()) {
            ok = answers_.front();
            answers_.pop_front();
        }
    }
    // Answers at once on the caller's thread, outside the lock, so whatever the answer sets off
    // may call this recorder again.
    answer(ok);
}

void RecordingGui::openMailing(const std::string& id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("open " + id);
}

void RecordingGui::closeMailingWindows(const std::vector<std::string>& ids)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One call makes one entry with the ids in the order given, such as "close A B", so tests can
    // check the grouping too.
    std::string call = "close";
    for (const std::string& id : ids)
        call += " " + id;
    calls_.push_back(call);
}

void RecordingGui::selectFolderOf(const std::string& folderWord)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("select " + folderWord);
}

void RecordingGui::answerNext(bool ok)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(ok);
}

std::vector<std::string> RecordingGui::questions() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return questions_;
}

std::vector<std::string> RecordingGui::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

SharedMemBuffer drawnPage(const std::string& label)
{
    testfs::TempDir temp;
    const auto file = temp.path() / "page.emf";
    // The label goes into the JSON as it is, so it must not contain quotes or backslashes.
    emfgen::writePage(R"({"records": [{"op": "text", "x": 200, "y": 300, "text": ")" + label + R"("}]})",
                      file.string());
    const std::string bytes = testchild::readFile(file);
    // The page is packed with zipDbData before it is handed to the database.
    return PageSaverI::zipDbData(bytes.data(), bytes.size());
}

void BulkWorld::SetUp()
{
    // Its log names each record it stores or updates.
    testdb::DBServerProcess::writeConfig(serverData_.path(), R"({"ServerPort": 0, "ExtraLog": true})");
    server_.emplace(serverData_.path());
    ASSERT_TRUE(server().listening());
}

void BulkWorld::restartServer()
{
    // The old connections point to the old server's port, so they go before it does. The new
    // server starts on the same data folder.
    proxies_.clear();
    server_.reset();
    server_.emplace(serverData_.path());
    ASSERT_TRUE(server().listening());
}

Ipc::SvcProxy& BulkWorld::db(const std::string& name)
{
    auto& slot = proxies_[name];
    // The part of the name before a slash is the database; the rest only tells connections apart.
    // "work/a" and "work/b" are thus two connections to "work", and a name without a slash is used
    // whole.
    if (!slot)
        slot = testdb::dbProxy(server().port(), name.substr(0, name.find('/')));
    return *slot;
}

void BulkWorld::flush(Ipc::SvcProxy& proxy)
{
    // Asks for a mailing that tests do not store and waits for the reply, which makes a round trip
    // on this connection.
    ASSERT_EQ(run(proxy, std::make_shared<Ipc::DB::GetPackInfo>(exchange_, "none")), "");
}

std::string BulkWorld::store(const MailingSpec& spec, const std::string& dbName)
{
    std::unique_ptr<CVLJob> job = vldemo::uploadMailing("u=ann/a=acme", spec.pages);
    job->title = spec.title;
    job->SetFolder(spec.folder);
    job->SetStatus(spec.status, "");
    job->opts.releaseTime = spec.releaseTime;
    std::vector<SharedMemBuffer> pages;
    // One drawing for each page key, in the order of the keys. The key's second part in the label
    // makes the pages of a mailing differ.
    for (const auto& key : vldemo::pageKeys(*job))
        pages.push_back(drawnPage(spec.title + " " + key.second));
    vldemo::storeMailing(db(dbName), *job, pages);
    return job->id;
}

std::string BulkWorld::storeRecordOnly(const MailingSpec& spec, const std::string& dbName)
{
    std::unique_ptr<CVLJob> job = vldemo::uploadMailing("u=ann/a=acme", spec.pages);
    job->title = spec.title;
    job->SetFolder(spec.folder);
    job->SetStatus(spec.status, "");
    // Sends the summary with an empty buffer and no pages, for tests that need a mailing to be
    // listed but not read whole.
    EXPECT_EQ(run(db(dbName), std::make_shared<Ipc::DB::SavePack>(exchange_, job->fullPackInf(), SharedMemBuffer())), "");
    return job->id;
}

std::shared_ptr<Ipc::PackInfo> BulkWorld::summary(const std::string& id, const std::string& dbName)
{
    auto read = std::make_shared<Ipc::DB::GetPackInfo>(exchange_, id);
    EXPECT_EQ(run(db(dbName), read), "");
    return read->resp();
}

std::shared_ptr<CVLJob> BulkWorld::mailing(const std::string& id, const std::string& dbName)
{
    auto read = std::make_shared<Ipc::DB::GetPack>(
        exchange_, Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID));
    // Both checks are needed before the data is used: the command may fail on its way, or be
    // answered without a usable mailing.
    if (!run(db(dbName), read).empty() || !read->respOK())
        return nullptr;
    return std::make_shared<CVLJob>(read->packData(), read->pInf().get(), false);
}

std::vector<Ipc::PackInfo> BulkWorld::all(const std::string& dbName)
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = exchange_;
    // Wide enough to include the negative states of queued and sending mailings (-3, -2) as well
    // as the 102 used by the tests.
    args.minStatus = -4;
    args.maxStatus = 1000;
    auto list = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
    EXPECT_EQ(run(db(dbName), list), "");
    return list->resp();
}

std::string BulkWorld::pageBytes(const std::string& docId, const std::string& pageId, const std::string& dbName)
{
    auto read = std::make_shared<Ipc::DB::GetData>(exchange_, docId, pageId);
    if (!run(db(dbName), read).empty())
        return {};
    const auto& data = read->resp();
    // Copied, because the data belongs to the command, which ends with this function. A failed
    // read gives an empty string.
    return std::string(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(data.size()));
}

bool BulkWorld::markedByUs(const Ipc::PackInfo& info)
{
    Platform& platform = Platform::inst();
    // Looks for this process by host and process id in the open state; the user's name is not
    // compared.
    return info.users.find(platform.fullHostName(), platform.pid(), Ipc::UseInfo::OPEN_PROCESSING) != info.users.end();
}

} // namespace bulktest
