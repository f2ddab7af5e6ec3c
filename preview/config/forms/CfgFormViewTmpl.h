#pragma once

#include "preview/config/forms/CfgFormViewBase.h"
#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/config/tree/CfgPartProc.h"

#include <QLabel>

#include <memory>

// The form base of one part: shows a part item, loading its part (and the missing ones
// above it) first when needed. States: Empty (no item), Loading (item not loaded; only
// "Loading ..." visible) and Showing (item loaded, combined and filled in). Only the
// loader of the item shown last can run its callback: a new item detaches the old loader.
template <class Item>
class CfgFormViewTmpl : public CfgUI::CfgFormViewBase {
public:
    using Part = typename Item::Part;
    using Loader = CfgPartProc<Item, CfgFormViewTmpl>;

    CfgFormViewTmpl(int formId, QWidget* parent) : CfgFormViewBase(formId, parent) {}
    ~CfgFormViewTmpl() override { detachProc(); }

    void setCfgInf(Item& item)
    {
        detachProc();
        cfgInf = &item;
        if (item.part) {
            CfgUI::RedrawPause pause(*this);
            if (!loadingLabel()->isHidden())
                showControls(true);
            item.combineParents();
            showPart();
            return;
        }
        CfgPartInfNode* node = item.node();
        if (!node || !node->parent)
            return; // the root's part is loaded with the tree: nothing to ask for
        if (loadingLabel()->isHidden())
            showControls(false);
        proc = std::make_shared<Loader>(this);
        proc->requestPart(item, [this] {
            if (cfgInf)
                setCfgInf(*cfgInf);
        });
    }

    bool isModified() const override { return cfgInf && cfgInf->part && hasChanges(); }
    void release() override
    {
        detachProc();
        cfgInf = nullptr;
        unbindControls();
    }
    void setChanged() override
    {
        if (cfgInf)
            cfgInf->setChanged();
    }
    void detachProc() override
    {
        if (proc) {
            proc->owner = nullptr;
            proc.reset();
        }
    }

    // The part above the shown one, for a value a control takes from the parent; for
    // the root (no item above) the part class's defaults.
    const Part& parentPart() const
    {
        Item* above = cfgInf ? cfgInf->parentItem() : nullptr;
        if (above && above->part)
            return *above->part;
        return rootParent();
    }
    // The shown item has a part above it to inherit from.
    bool hasParentPart() const { return cfgInf && cfgInf->parentItem(); }

    // Not owned: the tree owns the items.
    Item* cfgInf = nullptr;
    std::shared_ptr<Loader> proc;

protected:
    // The controls let go of the part's values (the tree that holds them may go next).
    virtual void unbindControls() {}
    // What the root's part inherits: the defaults (a form may override a value).
    virtual const Part& rootParent() const
    {
        static const Part defaults(json::Value(), false);
        return defaults;
    }
};
