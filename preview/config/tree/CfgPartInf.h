#pragma once

#include "preview/config/tree/CfgPartInfI.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/Presets.h"
#include "servicelib/cfg/SmallParts.h"

#include <memory>
#include <type_traits>

namespace Ipc {
template <class PartT, unsigned char Tag>
class GetPartTmpl;
}

class CfgPartInfNode;

// The own presets of a Presets item as they were when loaded or last saved: what a save
// leaves out.
template <class PartT>
struct CfgPartSnapshot {};
template <>
struct CfgPartSnapshot<Cfg::Presets> {
    std::unique_ptr<Cfg::Presets> snapshot;
};

// One configuration part of one node. The part is empty until loaded; it is built
// without the inherited values (so it serialises the node's own values only) and gets
// them from the items above through combineParents. Invariant kept by every loader:
// when an item is loaded, so is each ancestor's item of the same part, up to the first
// ancestor without one.
template <class PartT, unsigned char GetCode, unsigned char SetCode>
struct CfgPartInf : CfgPartInfI, CfgPartSnapshot<PartT> {
    using Part = PartT;
    using GetCmd = Ipc::GetPartTmpl<PartT, GetCode>;
    static constexpr bool IS_PRESETS = std::is_same_v<PartT, Cfg::Presets>;

    CfgPartInf(CfgItemPath path, CfgPartInfI* parent);
    ~CfgPartInf() override;

    // Presets: when changed, drops the presets marked for erasure and takes the rest as
    // the new snapshot. Others: changed becomes false.
    void clearChanged() override;
    bool isPart() const override { return true; }
    // The set command of the part's own values (Presets: of makeSaveDelta).
    std::shared_ptr<Ipc::CmdI> makeSetCmd(std::shared_ptr<Ipc::CmdProcessorI> processor) override;
    CfgUI::CfgFormViewBase* showInFrame(CfgFormsI& frame) override;
    virtual unsigned char getCode() const { return GetCode; }

    // The request for the node's own part (exact id, inherited values left out).
    std::shared_ptr<GetCmd> makeGetCmd(std::shared_ptr<Ipc::CmdProcessorI> processor);
    // Fills the inherited values from the items above, the topmost first. Loaded items only.
    void combineParents();
    // The item's node.
    CfgPartInfNode* node() const;
    // The parent node's item of the same part; null for the root's item or when the
    // parent node has none.
    CfgPartInf* parentItem() const;
    // Puts a loaded part in (Presets through setPart).
    void putPart(std::unique_ptr<PartT> loaded);

    // Presets only: the part, and a snapshot of its own presets.
    void setPart(std::unique_ptr<Cfg::Presets> loaded)
        requires IS_PRESETS;
    // The snapshot without presets.
    void resetSnapshot()
        requires IS_PRESETS;
    // What a save sends: own presets that are new, changed or marked for erasure.
    Cfg::Presets makeSaveDelta() const
        requires IS_PRESETS;

    std::unique_ptr<PartT> part;
};

using AppItem = CfgPartInf<Cfg::App, 3, 10>;
using RegItem = CfgPartInf<Cfg::Reg, 4, 11>;
using PresetsItem = CfgPartInf<Cfg::Presets, 6, 13>;
using InetItem = CfgPartInf<Cfg::Inet, 5, 12>;
using ProfilesItem = CfgPartInf<Cfg::Profiles, 7, 14>;
using POItem = CfgPartInf<Cfg::PO, 8, 15>;
using DepsItem = CfgPartInf<Cfg::Departments, 9, 16>;

extern template struct CfgPartInf<Cfg::App, 3, 10>;
extern template struct CfgPartInf<Cfg::Reg, 4, 11>;
extern template struct CfgPartInf<Cfg::Presets, 6, 13>;
extern template struct CfgPartInf<Cfg::Inet, 5, 12>;
extern template struct CfgPartInf<Cfg::Profiles, 7, 14>;
extern template struct CfgPartInf<Cfg::PO, 8, 15>;
extern template struct CfgPartInf<Cfg::Departments, 9, 16>;
