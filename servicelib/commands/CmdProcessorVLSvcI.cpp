/*
 * Supplies the throwing default behind the service command visits, so that a concrete processor
 * has to override only those it handles. Control gets here from a command's typed accept, when the
 * processor it was given has no override for that command's class. The bodies never read the
 * command, so the forward declarations in the header are enough to compile them. The exception
 * passes back through accept to whoever dispatched the command.
 */
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include "servicelib/commands/CmdVLSvcBase.h"

#include <stdexcept>

namespace Ipc {
namespace {

// Throws the same type and text as CmdVLSvcBase::accept does for a foreign processor, so a catcher
// cannot tell from the message which of the two happened, nor which command caused it.
[[noreturn]] void unexpected() { throw std::runtime_error(CmdVLSvcBase::UNEXPECTED_ERROR); }

} // namespace

// A visit added to the header needs a body here too: it is virtual and not pure, so linking fails
// without a definition.
void CmdProcessorVLSvcI::visit(SvcRegistered&) { unexpected(); }
void CmdProcessorVLSvcI::visit(AutoDBCleanup&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SendLogs&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GenRegCode&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SmtpTest&) { unexpected(); }
void CmdProcessorVLSvcI::visit(ControlSrvChanger&) { unexpected(); }
void CmdProcessorVLSvcI::visit(OpsDeskIdsList&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GuiFwd&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SetSvcCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GetSvcCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(ProcessPack&) { unexpected(); }
void CmdProcessorVLSvcI::visit(PriceEst&) { unexpected(); }
void CmdProcessorVLSvcI::visit(Register&) { unexpected(); }
void CmdProcessorVLSvcI::visit(UpdateCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(UpdateStatus&) { unexpected(); }
void CmdProcessorVLSvcI::visit(UploadQueued&) { unexpected(); }
void CmdProcessorVLSvcI::visit(CfgIdsTree&) { unexpected(); }
void CmdProcessorVLSvcI::visit(CfgIdsForUser&) { unexpected(); }
void CmdProcessorVLSvcI::visit(CreateCfgNode&) { unexpected(); }
void CmdProcessorVLSvcI::visit(RemoveCfgNode&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SetDepsCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SetPOCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SetProfilesCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SetPresetsCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SetInetCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SetRegCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(SetAppCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GetDepsCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GetPOCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GetProfilesCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GetPresetsCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GetInetCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GetRegCfg&) { unexpected(); }
void CmdProcessorVLSvcI::visit(GetAppCfg&) { unexpected(); }

} // namespace Ipc
