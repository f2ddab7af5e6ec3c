#pragma once

// A database command server and client pair for the tests: a real SvcStub on a free
// loopback port whose factory builds every database command, and recording processors
// for both ends.
#include "outside/libVLDB/DBCmds.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/SvcStub.h"
#include "shared/ipc/tests/TestCommands.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vldbtest {

// An empty receiver command of the tag, or null for a tag that is not a database
// command.
std::shared_ptr<Ipc::CmdI> makeReceiver(std::uint8_t tag, const std::shared_ptr<Ipc::CmdProcessorI>& processor);

// The server end: serve() fills each request's response (it runs on a stub worker);
// afterwards the command goes back to the stub. Work started by serve on threads of
// its own goes through spawn(), whose threads are joined before the stub ends.
class ServerProc : public Ipc::DB::CmdProcessorDBI, public ipctest::Waitable {
public:
    ~ServerProc() override;
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    void spawn(std::function<void()> work);
    void joinAll();
    std::vector<std::string> errors();
    bool waitForErrors(std::size_t count);

    std::function<void(Ipc::CmdI&)> serve;
    Ipc::SvcStub* stub = nullptr;

private:
    std::vector<std::string> errors_;
    std::vector<std::thread> threads_;
};

// The client end: records every dispatched object and the visit it ran, and every
// transfer error. onVisit (optional) runs inside each visit.
class ClientProc : public Ipc::DB::CmdProcessorDBI, public ipctest::Waitable {
public:
    struct Seen {
        std::shared_ptr<Ipc::CmdI> cmd;
        std::string visit;
    };

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    void visit(Ipc::DB::Monitor& cmd) override { seen("Monitor", cmd); }
    void visit(Ipc::DB::DBInfo& cmd) override { seen("DBInfo", cmd); }
    void visit(Ipc::DB::DBNames& cmd) override { seen("DBNames", cmd); }
    void visit(Ipc::DB::Cleanup& cmd) override { seen("Cleanup", cmd); }
    void visit(Ipc::DB::Restore& cmd) override { seen("Restore", cmd); }
    void visit(Ipc::DB::Backup& cmd) override { seen("Backup", cmd); }
    void visit(Ipc::DB::ErasePack& cmd) override { seen("ErasePack", cmd); }
    void visit(Ipc::DB::GetPack& cmd) override { seen("GetPack", cmd); }
    void visit(Ipc::DB::MoveDocToDB& cmd) override { seen("MoveDocToDB", cmd); }
    void visit(Ipc::DB::ChangeDocId& cmd) override { seen("ChangeDocId", cmd); }
    void visit(Ipc::DB::SavePack& cmd) override { seen("SavePack", cmd); }
    void visit(Ipc::DB::UpdatePackInfo& cmd) override { seen("UpdatePackInfo", cmd); }
    void visit(Ipc::DB::GetPackInfo& cmd) override { seen("GetPackInfo", cmd); }
    void visit(Ipc::DB::GetPackInfos& cmd) override { seen("GetPackInfos", cmd); }
    void visit(Ipc::DB::SetData& cmd) override { seen("SetData", cmd); }
    void visit(Ipc::DB::GetData& cmd) override { seen("GetData", cmd); }
    void visit(Ipc::DB::CfgIds& cmd) override { seen("CfgIds", cmd); }
    void visit(Ipc::DB::SetCfgPart& cmd) override { seen("SetCfgPart", cmd); }
    void visit(Ipc::DB::GetCfgPart& cmd) override { seen("GetCfgPart", cmd); }
    void visit(Ipc::DB::Connect& cmd) override { seen("Connect", cmd); }

    std::vector<Seen> seenList();
    std::vector<std::string> errors();
    // Waits until the very object was dispatched.
    bool waitForDispatch(const Ipc::CmdI* cmd);
    bool waitForErrors(std::size_t count);
    // Drops the recorded commands (they hold this processor).
    void forget();

    std::function<void(Ipc::CmdI&)> onVisit;

private:
    void seen(const char* visit, Ipc::CmdI& cmd);

    std::vector<Seen> seen_;
    std::vector<std::string> errors_;
    std::shared_ptr<Ipc::CmdI> current_;
};

// A stub serving every database command to a ServerProc on 127.0.0.1.
class DBServer {
public:
    DBServer();
    ~DBServer();
    std::uint16_t port() const { return stub->port(); }
    std::unique_ptr<Ipc::SvcProxy> proxy(Ipc::Timeouts timeouts = Ipc::Timeouts()) const;

    std::shared_ptr<ServerProc> processor = std::make_shared<ServerProc>();
    std::unique_ptr<Ipc::SvcStub> stub;
};

// n bytes of a repeating pattern.
SharedMemBuffer patternBytes(std::uint64_t n);
bool samePattern(const unsigned char* data, std::uint64_t size, std::uint64_t n);

} // namespace vldbtest
