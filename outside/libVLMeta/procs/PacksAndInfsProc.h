#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class CVLDocument;
class CVLJob;

namespace Ipc {
class PackInfo;
class SvcProxy;
}

// The base of the procedures that read mailings and their summaries from one database
// connection. It counts the commands sent and not yet answered: sendCmd raises the
// count, replyDone lowers it (never below 0), and a command that fails in transit is
// counted as answered once, however often its failure is offered.
//
// Always owned by std::shared_ptr; the proxy must outlive the procedure's commands.
class PacksAndInfsProc : public Ipc::DB::CmdProcessorDBI {
public:
    explicit PacksAndInfsProc(Ipc::SvcProxy& proxy) : proxy_(proxy) {}

    // Counts the command, then queues it on the procedure's connection.
    void sendCmd(std::shared_ptr<Ipc::CmdI> cmd);
    // One reply handled.
    void replyDone() noexcept;
    // Counts a command that another procedure sends on this one's behalf (its reply
    // lowers the count through replyDone like the others).
    void countSent() noexcept { outstanding_.fetch_add(1, std::memory_order_acq_rel); }

    using Ipc::DB::CmdProcessorDBI::visit;
    // Counts the reply; subclasses call it first.
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    // Counts the failed command as answered (once per command) and answers true
    // (handled) only when the procedure was stopped: late failures are then swallowed.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    // The document that an attachment or letterhead mailing adds to other mailings: a
    // copy of the job's single document, carrying the record's id (under which its pages
    // are stored), title and time. Null when the job is no attachment or letterhead
    // mailing, or holds no document or more than one.
    static std::shared_ptr<CVLDocument> getAttOrLtrhdDocFromPack(const CVLJob& job, const Ipc::PackInfo& rec);

    std::int64_t outstanding() const noexcept { return outstanding_.load(std::memory_order_acquire); }
    void stop() noexcept { stopped_.store(true, std::memory_order_release); }
    bool stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
    Ipc::SvcProxy& proxy() noexcept { return proxy_; }

private:
    Ipc::SvcProxy& proxy_;
    std::atomic<std::int64_t> outstanding_{0};
    std::atomic<bool> stopped_{false};
    std::mutex failedMutex_;
    // By control block, so a command freed meanwhile cannot be mistaken for a new one
    // at the same address.
    std::set<std::weak_ptr<Ipc::CmdI>, std::owner_less<std::weak_ptr<Ipc::CmdI>>> failed_;
};
