#pragma once

#include "outside/libVLDB/PackCmds.h"
#include "service/jobs/DelaySubmit.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VLSvc {

// The listing of the database's delayed mailings.
class DelaySubmit::PckInfProc : public DBCmdProc {
public:
    explicit PckInfProc(std::shared_ptr<DelaySubmit> owner) : owner_(std::move(owner)) {}

    using DBCmdProc::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    // Logged and mailed; the run goes on as with an empty listing.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    std::shared_ptr<DelaySubmit> owner_;
};

// The reads of the listed mailings; the last reply or failure starts the grouping with
// the mailings kept so far.
class DelaySubmit::PckMetaProc : public DBCmdProc {
public:
    PckMetaProc(std::shared_ptr<DelaySubmit> owner, std::size_t expected)
        : owner_(std::move(owner)), outstanding_(expected)
    {
    }

    using DBCmdProc::visit;
    void visit(Ipc::DB::GetPack& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    void countDown();

    std::shared_ptr<DelaySubmit> owner_;
    std::mutex mutex_;
    std::size_t outstanding_;
    std::vector<std::shared_ptr<CVLJob>> jobs_;
};

// The writes of one run: status updates, consolidation saves and, once a save is
// confirmed, the retirement of the mailings merged into it. Holds one count of its own
// until release(), so replies that arrive while the run still sends cannot end it early.
class DelaySubmit::PckUpdateSubmitProc : public DBCmdProc {
public:
    explicit PckUpdateSubmitProc(std::shared_ptr<DelaySubmit> owner) : owner_(std::move(owner)) {}

    // Sends one write; a save carries the ids to retire once it is confirmed.
    void send(std::shared_ptr<Ipc::CmdI> cmd, std::vector<std::string> retireAfterSave = {});
    // Drops the run's own count.
    void release() { countDown(); }

    using DBCmdProc::visit;
    void visit(Ipc::DB::SavePack& cmd) override;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    void countDown();

    std::shared_ptr<DelaySubmit> owner_;
    std::mutex mutex_;
    std::size_t outstanding_ = 1;
    bool wrote_ = false;
    std::map<const Ipc::CmdI*, std::vector<std::string>> retireAfter_;
};

} // namespace VLSvc
