#pragma once

#include "outside/libVLDB/PackCmds.h"
#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "service/core/SvcStateChangeI.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CVLJob;

namespace Cfg {
class App;
}

namespace VLSvc {

class Config;

// Finishes captured mailings whose preset asks for it: one mailing at a time it reads the
// mailing (taking this host's processing lock), the owner's App part, adds the preset's
// attachments and letterheads, extracts the letters' fields from the page zones and
// stores the result as a draft, queued for upload, or held for delayed submission. Work
// comes from ProcessPack (one named mailing) and from checkDB (every new mailing of a
// database, as a check that skips mailings not meant for automatic processing).
//
// A failure is logged and mailed, the mailing is unlocked and the queue goes on. The
// notification mails are composed under the mutex and sent after it is released, so a
// slow mail server never holds up ProcessPack.
class AutoProcessor : public DBCmdProc, public SvcStateChangeI {
public:
    // Where a stored mailing goes next (address host:port, database).
    struct Links {
        std::function<void(const std::string& address, const std::string& db)> uploadCheck;
        std::function<void(const std::string& address, const std::string& db)> delayCheck;
    };

    // One queued mailing.
    struct QItem {
        std::string address;  // host:port
        std::string db;
        std::string packId;
        bool checkOnly = false;
        std::uint64_t seq = 0;  // tells one run of an item from another
        bool ending = false;    // the item's end has been claimed
    };

    class AddDefsExtrProc;
    class ExtrProc;

    // The pending notification mails of a caller that held the mutex: sent by send()
    // (or on destruction) once the mutex is released.
    class Mails {
    public:
        explicit Mails(const Config& cfg) : cfg_(&cfg) {}
        Mails(Mails&&) = default;
        ~Mails() { send(); }
        void add(std::string body) { bodies_.push_back(std::move(body)); }
        void send();

    private:
        const Config* cfg_;
        std::vector<std::string> bodies_;
    };

    // Always held by std::shared_ptr: the commands it sends hold it as their processor.
    AutoProcessor(const Config& cfg, DBProxies& proxies, Links links);
    ~AutoProcessor() override;

    const char* name() const override { return "AutoProcessor"; }
    bool requestStop() override;
    void waitStopped() override;

    // ProcessPack: queues the mailing (not a check) under the mutex and sends any mail
    // after releasing it.
    void processPack(const std::string& address, const std::string& db, const std::string& packId);
    // Lists the database's new mailings and queues each as a check.
    void checkDB(const std::string& address, const std::string& db);

    // The mutex that addToQ expects its caller to hold.
    std::mutex& mutex() noexcept { return mutex_; }
    // Queues one mailing; the caller holds mutex(). Mails go to `mails`.
    void addToQ(const std::string& packId, const std::string& address, const std::string& db, bool checkOnly,
                Mails& mails);

    std::size_t queued() const;

    using DBCmdProc::visit;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    void visit(Ipc::DB::GetPack& cmd) override;
    void visit(Ipc::DB::SavePack& cmd) override;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;
    void visit(Ipc::DB::GetPackInfos& cmd) override;

    // --- steps of one item, called by its procedures (seq names the item's run)
    // The attachment step answered, or started: extraction starts when it is complete.
    void proceedAfterDefaults(std::uint64_t seq, AddDefsExtrProc& defs);
    // The extraction's outcome: empty text on success.
    void extractionDone(std::uint64_t seq, const std::shared_ptr<CVLJob>& job, const std::string& failure);
    // A failure of the item's run: logged, mailed, unlocked, next item.
    void failRun(std::uint64_t seq, const std::string& text);
    // The pack id of the item's run; empty when that run is over.
    std::string packOf(std::uint64_t seq) const;

private:
    // Under the mutex; a mail of an item that could not start goes to `mails`.
    void processNext(Mails& mails);
    void startCheck();
    // The front check is over: the next one starts.
    void endCheck();
    // Claims the end of the front item's run; false when it is not that run or its end
    // was claimed already. Under the mutex.
    bool claimEnd(std::uint64_t seq);
    // Ends the front item after its end was claimed: mailed or not, unlocked or not.
    void endItem(bool failed, bool withMail);
    void nextItem();
    void onConfig(std::uint64_t seq, const std::shared_ptr<CVLJob>& job,
                  const std::shared_ptr<AddDefsExtrProc>& defs, std::unique_ptr<Cfg::App> app);
    void onConfigFailed(std::uint64_t seq, const std::string& error);
    void routeJob(std::uint64_t seq, const std::shared_ptr<CVLJob>& job);
    std::shared_ptr<AutoProcessor> self();

    const Config& cfg_;
    DBProxies& proxies_;
    const Links links_;
    const std::string host_;

    mutable std::mutex mutex_;
    std::condition_variable stoppedCv_;
    std::deque<QItem> queue_;
    std::uint64_t nextSeq_ = 1;
    // 0 none, 1 upload, 2 delayed submission.
    int nextAction_ = 0;
    DBProxies::HProxy packHandle_;
    DBProxies::HProxy cfgHandle_;
    std::deque<std::pair<std::string, std::string>> checks_;
    DBProxies::HProxy checkHandle_;
};

} // namespace VLSvc
