#pragma once

#include "preview/config/tree/CfgItemPath.h"

#include <memory>

namespace Ipc {
class CmdI;
class CmdProcessorI;
} // namespace Ipc

class CfgFormsI;
namespace CfgUI {
class CfgFormViewBase;
}

// An item of the configuration editor's tree: a node, or one configuration part of a
// node. Items are owned through shared pointers (a node owns its children and its part
// items, the document owns the root) and are used on the GUI thread.
class CfgPartInfI : public std::enable_shared_from_this<CfgPartInfI> {
public:
    CfgPartInfI(CfgItemPath path, CfgPartInfI* parent) : path(std::move(path)), parent(parent) {}
    virtual ~CfgPartInfI() = default;
    CfgPartInfI(const CfgPartInfI&) = delete;
    CfgPartInfI& operator=(const CfgPartInfI&) = delete;

    // Forgets the changed state after a successful save.
    virtual void clearChanged() = 0;
    virtual bool isPart() const = 0;
    // The command that stores the item's part (only for loaded items); none for a node.
    virtual std::shared_ptr<Ipc::CmdI> makeSetCmd(std::shared_ptr<Ipc::CmdProcessorI> processor) = 0;
    // Shows the item in the frame's form for it and answers that form.
    virtual CfgUI::CfgFormViewBase* showInFrame(CfgFormsI& frame) = 0;

    // Marks the item and every ancestor changed.
    void setChanged();

    // Unsaved edits.
    bool changed = false;
    // A node uses the App part's name: its path is that of its App item.
    CfgItemPath path;
    // A part item's node, a node's parent node; null for the root and the placeholder.
    CfgPartInfI* parent;
};
