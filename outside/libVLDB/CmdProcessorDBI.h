#pragma once

#include "shared/ipc/CmdI.h"

#include <memory>
#include <string>

namespace Ipc::DB {

class Monitor;
class DBInfo;
class DBNames;
class Cleanup;
class Restore;
class Backup;
class ErasePack;
class GetPack;
class MoveDocToDB;
class ChangeDocId;
class SavePack;
class UpdatePackInfo;
class GetPackInfo;
class GetPackInfos;
class SetData;
class GetData;
class CfgIds;
class SetCfgPart;
class GetCfgPart;
class Connect;

// The receiver of database commands: the server's listener receives requests, a
// client's processor receives replies. Held by std::shared_ptr (every command holds
// its processor). A visit that a processor does not override does nothing.
class CmdProcessorDBI : public CmdProcessorI {
public:
    // Runs the command's accept, that is the visit of its class.
    void dispatch(std::shared_ptr<CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<CmdI> cmd, const std::string& text) override;
    using CmdProcessorI::visit;
    ~CmdProcessorDBI() override = default;

    virtual void visit(Monitor& cmd);
    virtual void visit(DBInfo& cmd);
    virtual void visit(DBNames& cmd);
    virtual void visit(Cleanup& cmd);
    virtual void visit(Restore& cmd);
    virtual void visit(Backup& cmd);
    virtual void visit(ErasePack& cmd);
    virtual void visit(GetPack& cmd);
    virtual void visit(MoveDocToDB& cmd);
    virtual void visit(ChangeDocId& cmd);
    virtual void visit(SavePack& cmd);
    virtual void visit(UpdatePackInfo& cmd);
    virtual void visit(GetPackInfo& cmd);
    virtual void visit(GetPackInfos& cmd);
    virtual void visit(SetData& cmd);
    virtual void visit(GetData& cmd);
    virtual void visit(CfgIds& cmd);
    virtual void visit(SetCfgPart& cmd);
    virtual void visit(GetCfgPart& cmd);
    virtual void visit(Connect& cmd);
};

} // namespace Ipc::DB
