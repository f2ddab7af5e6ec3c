#pragma once
// The procedures of the all-mailings document. Their replies and transit errors are
// handled on the GUI thread; each holds its document by a guarded pointer, which the
// document clears when it lets the procedure go, so a late reply changes nothing.

#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLMeta/procs/JobInfSearchProc.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Loads the summaries of a list folder: one chain of listings per folder word, run side
// by side, each listing of one batch and each next one starting exactly after the last
// summary of the one before.
class CAllPacksMFCDoc::GetPacksProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>, public CmdProcGuiErrorI {
public:
    static constexpr const char* FAILED = "Failed packs view DB operation. ";
    static constexpr const char* CONTACT = "\nPlease contact customer service for help";
    static constexpr const char* DB_ERROR =
        "Error occured while accessing the database. Please contact customer service for help";

    GetPacksProc(CAllPacksMFCDoc* doc, std::int64_t batchSize) : doc_(doc), batchSize_(batchSize) {}

    // Sends the first listing of the folder word.
    void startChain(const std::string& folderWord);
    void detach() { doc_ = nullptr; }
    CAllPacksMFCDoc* doc() const { return doc_; }
    std::int64_t runningChains() const noexcept { return chains_; }

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

private:
    std::shared_ptr<Ipc::DB::GetPackInfos> nextListing(const std::vector<Ipc::PackInfo>& listed) ;
    void chainEnded();

    QPointer<CAllPacksMFCDoc> doc_;
    std::int64_t chains_ = 0;
    std::int64_t batchSize_;
};

// Watches the database for changes on the monitor connection and reads again each
// mailing whose change touches the list folder shown. Its failures are dropped.
class CAllPacksMFCDoc::DBMonitorProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>, public CmdProcGuiErrorI {
public:
    explicit DBMonitorProc(CAllPacksMFCDoc* doc) : doc_(doc) {}

    // A new connection to the database in use, with the monitor sent on it.
    std::unique_ptr<Ipc::SvcProxy> start();
    // After its connection is gone: the changes it reported that still wait for the GUI
    // thread are dropped (they belong to the folder shown before).
    void dropPending();
    void detach() { doc_ = nullptr; }

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::Monitor& cmd) override;
    void visit(Ipc::DB::GetPackInfo& cmd) override;

private:
    QPointer<CAllPacksMFCDoc> doc_;
    // The stream of the current connection; its messages are shared by the copies that
    // reach visit.
    std::shared_ptr<Ipc::DB::Monitor> stream_;
};

// A mailing search whose results go into the document's list while it is attached, and
// into results of its own while it is parked (another folder shown), in the list's
// order and without repeats.
class CAllPacksMFCDoc::SearchPacksProc : public GuiDispatchCmdProc<CVLJobSearch::JobInfSearchProc>,
                                         public CmdProcGuiErrorI {
public:
    static constexpr const char* FAILED = "Failed to search pack in db. ";
    static constexpr const char* SEARCH_ERROR = "Error occured while searching for mailings in the database.";

    SearchPacksProc(Ipc::SvcProxy& proxy, CAllPacksMFCDoc* doc);

    void start(std::shared_ptr<CVLJobSearch> criteria, std::int64_t batchSize);
    const std::shared_ptr<CVLJobSearch>& heldCriteria() const noexcept { return criteria_; }
    std::shared_ptr<CVLJobSearch> takeCriteria() { return std::move(criteria_); }

    void attach(CAllPacksMFCDoc* doc) { doc_ = doc; }
    void detach() { doc_ = nullptr; }
    CAllPacksMFCDoc* doc() const { return doc_; }
    // Attached, not stopped, and commands outstanding.
    bool running() const;
    Items& parked() noexcept { return parked_; }

    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

protected:
    void onFound(std::vector<Ipc::PackInfo> infos) override;
    bool mayContinue() override;

private:
    QPointer<CAllPacksMFCDoc> doc_;
    std::shared_ptr<CVLJobSearch> criteria_;
    Items parked_;
};

// Counts the replies of the updates of one move or rename; the last one in the search
// folder runs the search again.
class CAllPacksMFCDoc::UpdatePackInfoProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>,
                                            public CmdProcGuiErrorI {
public:
    static constexpr const char* FAILED = "Failed packs view DB operation. ";
    static constexpr const char* UPDATE_ERROR = "Error occured while updating the database.";

    UpdatePackInfoProc(CAllPacksMFCDoc* doc, std::int64_t expected, bool refreshSearch)
        : doc_(doc), expected_(expected), refreshSearch_(refreshSearch)
    {
    }

    void detach() { doc_ = nullptr; }
    CAllPacksMFCDoc* doc() const { return doc_; }
    std::int64_t expected() const noexcept { return expected_; }
    bool refreshesSearch() const noexcept { return refreshSearch_; }

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;
    void finish();

private:
    QPointer<CAllPacksMFCDoc> doc_;
    std::int64_t expected_;
    bool refreshSearch_;
};
