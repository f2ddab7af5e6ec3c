#pragma once

#include "outside/libVLMeta/procs/PacksAndInfsProc.h"

#include "servicelib/cfg/LetterheadInf.h"
#include "servicelib/cfg/PackPreset.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class CVLJob;

// Completes a mailing with the attachments and letterheads that its mailing preset
// names: those the mailing does not hold yet are read from the database (one request
// per mailing id), placed at their preferred positions, and the letterheads are laid
// over the pages once the last reply is in.
//
// Use: start, then after start and after each reply (a subclass calls this class's
// visit and errorInTransit first) read failed() and pending(); the mailing is complete
// when pending() is 0 and failed() is false. A mailing that cannot be read, is no
// attachment or letterhead mailing, or fails in transit sets failed(); the others are
// still added. The caller leaves the mailing alone while replies are pending.
//
// Always owned by std::shared_ptr; the proxy must outlive the procedure's commands.
class AddPresetAttsLtrhsProc : public PacksAndInfsProc {
public:
    AddPresetAttsLtrhsProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job);

    // Adds what the mailing already holds and requests the rest. When nothing has to be
    // read the mailing is complete on return.
    void start();

    using PacksAndInfsProc::visit;
    // Adds the mailing read (or marks the procedure failed); the last reply completes
    // the mailing.
    void visit(Ipc::DB::GetPack& cmd) override;
    // Marks the procedure failed; true (handled) only when it was stopped.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }
    // Replies still awaited.
    std::int64_t pending() const noexcept { return outstanding(); }
    const std::shared_ptr<CVLJob>& job() const noexcept { return job_; }

private:
    // What one request reads the mailing for. The mailing holds one document per id, so
    // a mailing that the preset names both ways joins as an attachment.
    struct Wanted {
        std::string id;
        std::optional<Cfg::PackPreset::Attachment> attachment;
        std::optional<Cfg::LetterheadInf> letterhead;
    };

    void addFetched(const Wanted& wanted, const Ipc::DB::GetPack& reply);
    void fail(const std::string& why);
    // Called with mutex_ held: orders the attachments and lays the letterheads once no
    // request of ours is in flight.
    void completeIfLast();

    const std::shared_ptr<CVLJob> job_;
    // Serialises start and the replies: a reply may arrive while start still sends.
    std::mutex mutex_;
    // The requests in flight, by command.
    std::unordered_map<const Ipc::CmdI*, Wanted> inFlight_;
    std::atomic<bool> failed_{false};
};
