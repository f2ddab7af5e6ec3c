#pragma once

#include "outside/libVLDB/DBCmds.h"
#include "shared/ipc/SvcStub.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace DB {
class DBLocal;
}

namespace Ipc::DB {

// The server end of the database commands: makes the command of each received tag,
// binds each connection to one database (Connect) and serves the storage commands on
// it, runs backup, restore and cleanup on threads of their own with a progress stream,
// keeps change monitors alive with a timer and answers the database list and the
// information report.
//
// A connection's requests run one after the other in request order; those that arrive
// while a backup, restore or cleanup runs on the connection wait until it ends, without
// holding a worker thread.
class Listener : public CmdProcessorDBI {
public:
    // The per-connection state the listener attaches to each client socket.
    struct ConnDB : ConnInf {
        ~ConnDB() override;
        std::unique_ptr<::DB::DBLocal> db; // bound by Connect (or a restore); null before
        std::string peer;                  // "IP <address> (C:<connection number>)"
        std::mutex mutex;
        bool busy = false;   // a long operation runs, or held requests are being run
        bool longOp = false; // a long operation runs
        std::deque<std::shared_ptr<CmdI>> held;
    };

    // Starts serving on the port (0: a free one, see port()). keepAliveSecs is the
    // period of the monitors' keep-alive timer.
    static std::shared_ptr<Listener> start(std::uint16_t port, bool ipv4Only, std::uint32_t idleSecs,
                                           long keepAliveSecs = Monitor::KEEPALIVE_TIMEOUT);
    ~Listener() override;

    // Begins the stop (any thread): the keep-alive timer and the transport stop.
    void stopRequest();
    // Waits until the transport has stopped, then for the long operations still
    // running. Not from a thread of the listener.
    void waitStopped();
    std::uint16_t port() const { return stub_->port(); }

    void dispatch(std::shared_ptr<CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<CmdI> cmd, const std::string& text) override;
    using CmdProcessorDBI::visit;
    void visit(Monitor& cmd) override;
    void visit(DBInfo& cmd) override;
    void visit(DBNames& cmd) override;
    void visit(Cleanup& cmd) override;
    void visit(Restore& cmd) override;
    void visit(Backup& cmd) override;
    void visit(ErasePack& cmd) override;
    void visit(GetPack& cmd) override;
    void visit(MoveDocToDB& cmd) override;
    void visit(ChangeDocId& cmd) override;
    void visit(SavePack& cmd) override;
    void visit(UpdatePackInfo& cmd) override;
    void visit(GetPackInfo& cmd) override;
    void visit(GetPackInfos& cmd) override;
    void visit(SetData& cmd) override;
    void visit(GetData& cmd) override;
    void visit(CfgIds& cmd) override;
    void visit(SetCfgPart& cmd) override;
    void visit(GetCfgPart& cmd) override;
    void visit(Connect& cmd) override;

    // The command of a tag, or null for a tag that is not served (logged).
    std::shared_ptr<CmdI> createCmd(std::uint8_t tag);

    // The databases under the root: folders holding the engine file, except the
    // server's own folders and, with skipConfig, the configuration database; in the
    // order the file system lists them.
    static std::vector<std::string> listDatabases(bool skipConfig);
    static bool hasEngineFile(const std::string& folder);
    // The detail lines of one database (the name as given, then alignment tabs).
    static void dbInfoText(const std::string& name, std::ostream& out);
    // "<n> bytes ", or "<x.xx> KB|MB|GB, total <n> bytes", or "TOO BIG, total <n> bytes".
    static std::string sizeText(std::uint64_t bytes);
    // The whole information report of DBInfo.
    static std::string reportText(const std::string& name, bool details);
    // The tabs that start the column after a name at position 32.
    static std::string alignTabs(const std::string& name);

private:
    explicit Listener(long keepAliveSecs);

    ConnDB& connDB(CmdI& cmd);
    ::DB::DBLocal& db(CmdI& cmd);
    void run(const std::shared_ptr<CmdI>& cmd);
    void runHeld(ConnDB& conn);
    template <class Cmd, class Work>
    void sendBlockingRespAsync(Cmd& cmd, const std::string& firstText, Work work);
    void startKeepAlive();
    void stopKeepAlive();
    void reapLongOps(bool all);

    std::unique_ptr<SvcStub> stub_;

    long keepAliveSecs_;
    std::mutex timerMutex_;
    std::unique_ptr<boost::asio::steady_timer> timer_;
    bool timerRunning_ = false; // the expiry is set
    bool stopped_ = false;

    struct LongOp {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex opsMutex_;
    std::vector<LongOp> ops_;
    std::atomic<bool> stopping_{false};
};

} // namespace Ipc::DB
