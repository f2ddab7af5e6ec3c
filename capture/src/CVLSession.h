#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class InitProc;

// One print job becoming one mailing: the mailing is stored at the start (in "new",
// status 120 while it is being created), each page is stored as it comes, and the
// finish stores the mailing complete (status 100) and, when its preset asks for it,
// has the service process it.
//
// Every operation blocks its caller until the database replies it waits for have
// come; replies arrive on the proxies' I/O threads. A database command lost in
// transit marks the mailing deleted and closes it, so the operations after it fail.
// Always owned by std::shared_ptr: the commands it sends hold it as their processor.
class CVLSession : public Ipc::DB::CmdProcessorDBI {
public:
    static constexpr std::int32_t STATUS_CREATING = 120;
    static constexpr const char* STATUS_CREATING_TEXT = "Creating New";
    // The text of a finished capture's status (STATUS_NEW).
    static constexpr const char* STATUS_NEW_TEXT = "New";
    static constexpr const char* FOLDER_DELETED = "deleted";

    // Receives the answer to the processing request of a finished mailing; the answer
    // does not change the finish's result.
    class ProcessPackProc : public Ipc::CmdProcessorVLSvcI {
    public:
        explicit ProcessPackProc(std::shared_ptr<CVLSession> session) : session_(std::move(session)) {}
        void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
        bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
        using Ipc::CmdProcessorVLSvcI::visit;
        void visit(Ipc::ProcessPack& cmd) override;

    private:
        std::shared_ptr<CVLSession> session_;
    };

    // "DDT32" + the page number, at least 4 digits + ".TDD".
    static std::string pageDataName(std::uint32_t page);

    // The mailing is made from the document name (UTF-16).
    explicit CVLSession(const std::u16string& docName);

    // Opens the letters document and stores the new mailing; throws on failure (then
    // nothing is open).
    void startPack(const InitProc& cfg);
    // Stores one page; false when no mailing is open, or when it failed and was closed
    // while this page was on its way. A model error marks the mailing deleted and is
    // rethrown.
    bool addPage(const void* emf, std::uint32_t size);
    // 0 failed (the mailing is marked deleted), 1 finished and to be shown, 2 finished
    // with nothing to show. sharedPages: null, or page numbers ending with 0.
    int finishPack(int pageCount, const std::uint32_t* sharedPages);
    // Marks an open mailing deleted and closes it.
    void abortPack();

    std::u16string packId() const;
    const std::string& packIdUtf8() const { return job_.id; }
    bool isOpen() const;

    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::SavePack& cmd) override;
    void visit(Ipc::DB::SetData& cmd) override;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;

private:
    std::shared_ptr<CVLSession> self();
    void sendDbCmd(std::shared_ptr<Ipc::CmdI> cmd);
    void sendDeleted();
    void sendSavePack();
    void replyDone();
    // Blocks until every reply awaited has come, then sends the deletion a transfer
    // error left owed and waits for it too. When the safety bound passes first the
    // mailing is closed as after a transfer error.
    void waitReplies();
    // abortPack for a caller that is already failing: its own errors are only logged.
    void abortAfterError() noexcept;
    // Takes the open document away; null when none was open.
    std::shared_ptr<CVLDocument> closeDocument();
    bool storePage(const void* emf, std::uint32_t size);

    CVLJob job_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    // Guarded by mutex_: a transfer error closes the document on an I/O thread.
    std::shared_ptr<CVLDocument> document_;
    CVLSection* section_ = nullptr;
    std::uint32_t pageCount_ = 0;
    std::atomic<int> pending_{0};
    // Guarded by mutex_: a transfer error closed the mailing and the waiting export
    // still has to mark it deleted.
    bool deletionOwed_ = false;
    // The last deletion sent (only compared, never followed) and whether a lost one was
    // sent again already; guarded by mutex_.
    const Ipc::CmdI* deletion_ = nullptr;
    bool deletionRetried_ = false;
    bool registered_ = false;
};
