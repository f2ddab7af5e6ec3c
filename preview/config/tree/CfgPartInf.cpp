/*
 * Implements the tree item that holds one configuration part of a node: it builds the commands
 * that fetch and store the part and combines it with the same part of the nodes above. Presets
 * follow their own branch, chosen at compile time: setPart stores them with a snapshot of their
 * own presets, and a save sends the delta against that snapshot. Other parts are sent whole.
 */
#include "preview/config/tree/CfgPartInf.h"

#include "preview/config/tree/CfgFormsI.h"
#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/config/tree/PresetsDelta.h"
#include "servicelib/commands/PartCmds.h"

template <class PartT, unsigned char G, unsigned char S>
CfgPartInf<PartT, G, S>::CfgPartInf(CfgItemPath path, CfgPartInfI* parent) : CfgPartInfI(std::move(path), parent)
{
}

template <class PartT, unsigned char G, unsigned char S>
CfgPartInf<PartT, G, S>::~CfgPartInf() = default;

template <class PartT, unsigned char G, unsigned char S>
void CfgPartInf<PartT, G, S>::clearChanged()
{
    if constexpr (IS_PRESETS) {
        // Unchanged presets keep their part and snapshot as they are.
        if (!changed)
            return;
        changed = false;
        // Erased presets are dropped before setPart takes the new snapshot, so the next delta
        // starts from what remains.
        std::unique_ptr<Cfg::Presets> kept = std::move(part);
        if (kept)
            dropErased(*kept);
        setPart(std::move(kept));
    } else {
        changed = false;
    }
}

template <class PartT, unsigned char G, unsigned char S>
std::shared_ptr<Ipc::CmdI> CfgPartInf<PartT, G, S>::makeSetCmd(std::shared_ptr<Ipc::CmdProcessorI> processor)
{
    if constexpr (IS_PRESETS)
        return std::make_shared<Ipc::SetPartTmpl<PartT, S>>(std::move(processor), idFromPath(path), makeSaveDelta());
    else
        return std::make_shared<Ipc::SetPartTmpl<PartT, S>>(std::move(processor), idFromPath(path), *part);
}

template <class PartT, unsigned char G, unsigned char S>
CfgUI::CfgFormViewBase* CfgPartInf<PartT, G, S>::showInFrame(CfgFormsI& frame)
{
    // Overload resolution on the item's exact type picks the form, so this call has to be made in
    // the template.
    return frame.show(*this);
}

template <class PartT, unsigned char G, unsigned char S>
auto CfgPartInf<PartT, G, S>::makeGetCmd(std::shared_ptr<Ipc::CmdProcessorI> processor) -> std::shared_ptr<GetCmd>
{
    return std::make_shared<GetCmd>(std::move(processor), idFromPath(path), Ipc::Inherited::Exclude,
                                    Ipc::IdMatch::Exact);
}

template <class PartT, unsigned char G, unsigned char S>
void CfgPartInf<PartT, G, S>::combineParents()
{
    CfgPartInf* above = parentItem();
    if (!above)
        return;
    // The parent is combined first, so values flow from the root downwards. This item's part and
    // those of its ancestors must be loaded, as they are dereferenced unchecked.
    above->combineParents();
    part->combineParent(*above->part);
}

template <class PartT, unsigned char G, unsigned char S>
CfgPartInfNode* CfgPartInf<PartT, G, S>::node() const
{
    // The cast is unchecked: a parent that is set must be a CfgPartInfNode.
    return static_cast<CfgPartInfNode*>(parent);
}

template <class PartT, unsigned char G, unsigned char S>
CfgPartInf<PartT, G, S>* CfgPartInf<PartT, G, S>::parentItem() const
{
    CfgPartInfNode* own = node();
    CfgPartInfNode* up = own ? own->parentNode() : nullptr;
    // Null at the root, which ends the recursion in combineParents.
    return up ? up->itemOf<CfgPartInf>().get() : nullptr;
}

template <class PartT, unsigned char G, unsigned char S>
void CfgPartInf<PartT, G, S>::putPart(std::unique_ptr<PartT> loaded)
{
    if constexpr (IS_PRESETS)
        setPart(std::move(loaded));
    else
        part = std::move(loaded);
}

template <class PartT, unsigned char G, unsigned char S>
void CfgPartInf<PartT, G, S>::setPart(std::unique_ptr<Cfg::Presets> loaded)
    requires IS_PRESETS
{
    part = std::move(loaded);
    // The old snapshot goes even when the new part is null, leaving an empty one.
    resetSnapshot();
    if (part)
        copyOwnPresets(*part, *this->snapshot);
}

template <class PartT, unsigned char G, unsigned char S>
void CfgPartInf<PartT, G, S>::resetSnapshot()
    requires IS_PRESETS
{
    this->snapshot = std::make_unique<Cfg::Presets>(json::Value(), false);
}

template <class PartT, unsigned char G, unsigned char S>
Cfg::Presets CfgPartInf<PartT, G, S>::makeSaveDelta() const
    requires IS_PRESETS
{
    return presetsSaveDelta(*part, this->snapshot.get());
}

// The member definitions live in this source file, so a new part type needs its own line here or
// it will not link. The last number goes into the set command.
template struct CfgPartInf<Cfg::App, 3, 10>;
template struct CfgPartInf<Cfg::Reg, 4, 11>;
template struct CfgPartInf<Cfg::Presets, 6, 13>;
template struct CfgPartInf<Cfg::Inet, 5, 12>;
template struct CfgPartInf<Cfg::Profiles, 7, 14>;
template struct CfgPartInf<Cfg::PO, 8, 15>;
template struct CfgPartInf<Cfg::Departments, 9, 16>;
