#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"

namespace VLSvc {

// Base of the service's database-command processors: logs what goes wrong in transit
// and turns a refused Connect into the failure of the commands queued behind it.
// Derived processors call DBCmdProc::errorInTransit first from their own.
class DBCmdProc : public Ipc::DB::CmdProcessorDBI {
public:
    using Ipc::DB::CmdProcessorDBI::visit;

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    void visit(Ipc::DB::Connect& cmd) override;
};

} // namespace VLSvc
