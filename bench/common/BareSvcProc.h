#pragma once

#include "bench/common/Turn.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <memory>
#include <string>

namespace bench {

// The baseline's processor of one service command: visits the reply on the connection's
// I/O thread and ends the sender's turn, on a failure in transit too.
template <class Cmd>
class BareSvcProc : public Ipc::CmdProcessorVLSvcI {
public:
    using Ipc::CmdProcessorVLSvcI::visit;
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { cmd->accept(*this); }
    void visit(Cmd&) override { turn.done(); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        turn.done();
        return true;
    }
    Turn turn;
};

} // namespace bench
