/*
 * Declares the visiting half of a double dispatch over the service commands. CmdVLSvcBase::accept
 * casts the transport's processor to this class, the command's own accept then calls visit on it,
 * and the static type of the argument picks the overload. The commands and configuration parts are
 * only forward-declared here, so a processor can be declared without pulling in their definitions.
 */
#pragma once

#include "shared/ipc/CmdI.h"

namespace Cfg {
// These serve only as template arguments below, where an incomplete type is enough.
class App;
class Reg;
class Inet;
class Presets;
class Profiles;
class PO;
class Departments;
} // namespace Cfg

namespace Ipc {

// The tag is part of the type, so each alias below is a distinct class with its own visit
// overload. Get commands take tags 3 to 9 and Set commands 10 to 16, the Set tag being the Get tag
// plus 7: Cfg::App has 3 and 10, Cfg::Departments 9 and 16. Changing a tag here changes the type,
// so an explicit specialisation or instantiation for the old number would no longer match.
template <class PartT, unsigned char Tag>
class GetPartTmpl;
template <class PartT, unsigned char Tag>
class SetPartTmpl;

using GetAppCfg = GetPartTmpl<Cfg::App, 3>;
using GetRegCfg = GetPartTmpl<Cfg::Reg, 4>;
using GetInetCfg = GetPartTmpl<Cfg::Inet, 5>;
using GetPresetsCfg = GetPartTmpl<Cfg::Presets, 6>;
using GetProfilesCfg = GetPartTmpl<Cfg::Profiles, 7>;
using GetPOCfg = GetPartTmpl<Cfg::PO, 8>;
using GetDepsCfg = GetPartTmpl<Cfg::Departments, 9>;
using SetAppCfg = SetPartTmpl<Cfg::App, 10>;
using SetRegCfg = SetPartTmpl<Cfg::Reg, 11>;
using SetInetCfg = SetPartTmpl<Cfg::Inet, 12>;
using SetPresetsCfg = SetPartTmpl<Cfg::Presets, 13>;
using SetProfilesCfg = SetPartTmpl<Cfg::Profiles, 14>;
using SetPOCfg = SetPartTmpl<Cfg::PO, 15>;
using SetDepsCfg = SetPartTmpl<Cfg::Departments, 16>;

class RemoveCfgNode;
class CfgIdsForUser;
class CfgIdsTree;
class UploadQueued;
class UpdateStatus;
class UpdateCfg;
class Register;
class PriceEst;
class ProcessPack;
class GetSvcCfg;
class SetSvcCfg;
class GuiFwd;
class OpsDeskIdsList;
class ControlSrvChanger;
class SmtpTest;
class GenRegCode;
class CreateCfgNode;
class SendLogs;
class AutoDBCleanup;
class SvcRegistered;

// The receiver of service commands: the service's listener gets requests, a client's
// processor gets answers. A processor overrides the visits of the commands it sends or
// serves; every other visit throws std::runtime_error with
// CmdVLSvcBase::UNEXPECTED_ERROR, so a command that should never reach it is not
// silently dropped.
class CmdProcessorVLSvcI : public CmdProcessorI {
public:
    using CmdProcessorI::visit;
    ~CmdProcessorVLSvcI() override = default;

    // An override in a derived class hides the other visit overloads for calls made through that
    // derived type. Calls through CmdProcessorVLSvcI&, as the typed accept receives it, still see
    // them all.
    virtual void visit(SvcRegistered& cmd);
    virtual void visit(AutoDBCleanup& cmd);
    virtual void visit(SendLogs& cmd);
    virtual void visit(GenRegCode& cmd);
    virtual void visit(SmtpTest& cmd);
    virtual void visit(ControlSrvChanger& cmd);
    virtual void visit(OpsDeskIdsList& cmd);
    virtual void visit(GuiFwd& cmd);
    virtual void visit(SetSvcCfg& cmd);
    virtual void visit(GetSvcCfg& cmd);
    virtual void visit(ProcessPack& cmd);
    virtual void visit(PriceEst& cmd);
    virtual void visit(Register& cmd);
    virtual void visit(UpdateCfg& cmd);
    virtual void visit(UpdateStatus& cmd);
    virtual void visit(UploadQueued& cmd);
    virtual void visit(CfgIdsTree& cmd);
    virtual void visit(CfgIdsForUser& cmd);
    virtual void visit(CreateCfgNode& cmd);
    virtual void visit(RemoveCfgNode& cmd);
    virtual void visit(SetDepsCfg& cmd);
    virtual void visit(SetPOCfg& cmd);
    virtual void visit(SetProfilesCfg& cmd);
    virtual void visit(SetPresetsCfg& cmd);
    virtual void visit(SetInetCfg& cmd);
    virtual void visit(SetRegCfg& cmd);
    virtual void visit(SetAppCfg& cmd);
    virtual void visit(GetDepsCfg& cmd);
    virtual void visit(GetPOCfg& cmd);
    virtual void visit(GetProfilesCfg& cmd);
    virtual void visit(GetPresetsCfg& cmd);
    virtual void visit(GetInetCfg& cmd);
    virtual void visit(GetRegCfg& cmd);
    virtual void visit(GetAppCfg& cmd);
};

} // namespace Ipc
