/*
 * Routes a command to the handler for its class by double dispatch: dispatch calls the command's
 * virtual accept, which calls the matching visit overload on this processor. The default visits
 * are empty, so a processor overrides just the ones it handles and other commands pass without an
 * error.
 */
#include "outside/libVLDB/CmdProcessorDBI.h"

namespace Ipc::DB {

void CmdProcessorDBI::dispatch(std::shared_ptr<CmdI> cmd) { cmd->accept(*this); }

bool CmdProcessorDBI::errorInTransit(std::shared_ptr<CmdI> cmd, const std::string& text)
{
    return CmdProcessorI::errorInTransit(std::move(cmd), text);
}

// The commands are taken by reference and left untouched, so the header's forward declarations are
// enough here.
void CmdProcessorDBI::visit(Monitor&) {}
void CmdProcessorDBI::visit(DBInfo&) {}
void CmdProcessorDBI::visit(DBNames&) {}
void CmdProcessorDBI::visit(Cleanup&) {}
void CmdProcessorDBI::visit(Restore&) {}
void CmdProcessorDBI::visit(Backup&) {}
void CmdProcessorDBI::visit(ErasePack&) {}
void CmdProcessorDBI::visit(GetPack&) {}
void CmdProcessorDBI::visit(MoveDocToDB&) {}
void CmdProcessorDBI::visit(ChangeDocId&) {}
void CmdProcessorDBI::visit(SavePack&) {}
void CmdProcessorDBI::visit(UpdatePackInfo&) {}
void CmdProcessorDBI::visit(GetPackInfo&) {}
void CmdProcessorDBI::visit(GetPackInfos&) {}
void CmdProcessorDBI::visit(SetData&) {}
void CmdProcessorDBI::visit(GetData&) {}
void CmdProcessorDBI::visit(CfgIds&) {}
void CmdProcessorDBI::visit(SetCfgPart&) {}
void CmdProcessorDBI::visit(GetCfgPart&) {}
void CmdProcessorDBI::visit(Connect&) {}

} // namespace Ipc::DB
