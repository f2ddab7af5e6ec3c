#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"

#include <memory>
#include <mutex>
#include <string>

namespace vlmeta {

// What the Connect requests of one database set-up learned; shared by the processors
// of those requests, so that a later set-up's requests cannot write into a newer one.
struct DBConnState {
    std::string error() const;
    void set(std::string error);

private:
    mutable std::mutex mutex_;
    std::string error_;
};

// Receives the Connect that opens every new database connection. A refusal (the
// server's text) or a failure in transit is logged and, when a state is given,
// recorded there; a success clears the state.
class DBConnectProc : public Ipc::DB::CmdProcessorDBI {
public:
    DBConnectProc(std::string dbName, std::shared_ptr<DBConnState> state);

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::Connect& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    void failed(const std::string& text);

    std::string dbName_;
    std::shared_ptr<DBConnState> state_;
};

} // namespace vlmeta
