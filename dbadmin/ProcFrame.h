#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "shared/ipc/SvcProxy.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dbadmin {

// The frame of every procedure of the tool: a processor of database commands that the
// option handler creates (held by a shared pointer, and by every command it sends),
// starts, and waits for on the main thread. The replies run on the connections' IO
// threads; the procedure calls finish() exactly once its work is over, which wakes the
// handler.
class ProcFrame : public Ipc::DB::CmdProcessorDBI {
public:
    // Marks the procedure done and wakes the waiting handler. Later calls do nothing.
    void finish();
    // Waits until finish() was called. Each step of a procedure runs under the
    // connection's transfer deadlines, so every procedure reaches finish().
    void waitDone();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// The connections of a procedure that moves from one database to the next. The current
// connection lives in the option handler's slot; a procedure switches inside a reply,
// on the IO thread of the connection that delivered it, which must not be destroyed
// there. So the connection left behind is parked (idle) until the next switch or until
// the handler takes it back on the main thread.
class ProxySwitch {
public:
    using Factory = std::function<std::unique_ptr<Ipc::SvcProxy>(Ipc::DB::Connect::OpenMode, const std::string&)>;
    using Idle = std::vector<std::unique_ptr<Ipc::SvcProxy>>;

    // current: the handler's slot, which outlives the procedure's work. factory makes
    // the connections (DBPrxsies::getPrxy unless a test watches them).
    explicit ProxySwitch(std::unique_ptr<Ipc::SvcProxy>& current, Factory factory = {});
    ProxySwitch(const ProxySwitch&) = delete;
    ProxySwitch& operator=(const ProxySwitch&) = delete;

    Ipc::SvcProxy& current() { return *current_; }
    // The first connection, made on the handler's thread.
    void open(Ipc::DB::Connect::OpenMode mode, const std::string& target);
    // Parks the current connection and opens the next one in the slot; the connection
    // parked before (idle since) is destroyed here, on another connection's thread,
    // unless it is the first one: the handler's thread sent on that one, and nothing
    // orders that thread's last touch of it before a destruction on a connection thread.
    void switchTo(Ipc::DB::Connect::OpenMode mode, const std::string& target);
    // The idle connections (the parked one, and the first one when it was kept), for the
    // handler to destroy on its own thread.
    Idle takeParked();
    // The port part of the current connection's end point.
    const std::string& port() const { return current_->hostPort().port; }

private:
    std::unique_ptr<Ipc::SvcProxy>& current_;
    std::unique_ptr<Ipc::SvcProxy> parked_;
    // The connection made by open(), identified only; kept in first_ once it leaves.
    const Ipc::SvcProxy* opened_ = nullptr;
    std::unique_ptr<Ipc::SvcProxy> first_;
    Factory factory_;
};

} // namespace dbadmin
