#pragma once

#include "dbadmin/ProcFrame.h"
#include "outside/libVLDB/PackInfo.h"
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace dbadmin {

// Copies the mailings of a source database into the target, one mailing at a time:
// its metadata from the source, every page it uses from the source into the target,
// and, once all of them are stored, its metadata into the target. So the target never
// holds a mailing record whose pages it lacks.
//
// Replies of the source come on the source connection's IO thread, those of the target
// on the target's; a mailing passes from one thread to the other, and whichever event
// completes it starts the next one, exactly once.
//
// A mailing the source cannot give whole (its metadata or a page not found) is
// reported and skipped. A connection that fails (refused, dropped, or ended by its
// server) ends the copy at once with one line saying why: every later command on it
// would fail the same way.
class CopyPacksProc : public ProcFrame {
public:
    class PgsWriter;
    class PgsReader;

    // Both connections belong to the handler and outlive every command; so does this
    // procedure (the handler keeps it until the connections are gone). start/end: the
    // receipt window, 0 for open.
    CopyPacksProc(Ipc::SvcProxy& source, Ipc::SvcProxy& target, std::time_t start, std::time_t end);

    void start();

    using ProcFrame::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    void visit(Ipc::DB::GetPack& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    bool inWindow(const Ipc::PackInfo& record) const;
    // Shows the progress and reads the next mailing inside the window; finishes after
    // the last one.
    void copyNext();
    // Ends the copy; nothing starts afterwards.
    void stop();
    // Ends the copy because the connection failed: the first failure is reported (unless
    // it was a refused connect, which was reported with its reason), later ones are its
    // echoes.
    void fail(const Ipc::SvcProxy& connection, const std::string& why);
    bool stopped() const { return stopped_.load(std::memory_order_acquire); }
    void startMailing(Ipc::DB::GetPack& cmd);

    Ipc::SvcProxy& source_;
    Ipc::SvcProxy& target_;
    const std::time_t start_;
    const std::time_t end_;
    std::vector<Ipc::PackInfo> mailings_;
    std::size_t nextMailing_ = 0;
    std::uint64_t total_ = 0;
    // Mailings whose metadata the target has stored.
    std::atomic<std::uint64_t> copied_{0};
    std::atomic<bool> stopped_{false};
    // The mailing in progress; replaced for each mailing.
    std::shared_ptr<PgsReader> reader_;
    std::shared_ptr<PgsWriter> writer_;
};

// Stores the pages of one mailing in the target, then its metadata. The count of
// outstanding work starts at 1, which stands for the reading of the pages: it is
// released when the reader has handed on its last page, so no early page reply can
// complete the mailing.
class CopyPacksProc::PgsWriter : public Ipc::DB::CmdProcessorDBI, public PageSaverI {
public:
    PgsWriter(CopyPacksProc& proc, std::shared_ptr<Ipc::PackInfo> record, SharedMemBuffer metadata);

    void savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data) override;
    // The source has no such page: the mailing is not copied.
    void pageMissing(const std::string& why);
    // The reader has handed on every page.
    void pagesRead();

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::SetData& cmd) override;
    void visit(Ipc::DB::SavePack& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    void release();
    // Every page is read and every save answered: the metadata goes, or the mailing is
    // given up when a page was missing.
    void settle();
    // The mailing is over, stored or not: the next one starts, once.
    void ended();

    CopyPacksProc& proc_;
    std::shared_ptr<Ipc::PackInfo> record_;
    SharedMemBuffer metadata_;
    std::atomic<std::int32_t> outstanding_{1};
    std::atomic<bool> pageMissing_{false};
    // Why, set once before pageMissing_.
    std::string missingWhy_;
    std::atomic<bool> ended_{false};
};

// Reads the pages of one mailing from the source for the writer. A read that fails on
// the way ends the whole copy: the source is gone or broken, and the mailing is not
// saved. A page the source answers as missing makes the writer give the mailing up.
class CopyPacksProc::PgsReader : public Ipc::DB::CmdProcessorDBI, public PageLoaderI {
public:
    PgsReader(CopyPacksProc& proc, std::shared_ptr<PgsWriter> writer);

    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override;
    void done() override;

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::GetData& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    CopyPacksProc& proc_;
    // Holds the writer the page callbacks refer to.
    std::shared_ptr<PgsWriter> writer_;
    bool failed_ = false;
    bool allRead_ = false;
};

} // namespace dbadmin
