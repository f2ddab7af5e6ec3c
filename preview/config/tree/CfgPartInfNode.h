#pragma once

#include "preview/config/tree/CfgPartInf.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

// A node of the configuration tree: its children in tree order and the items of the
// parts the editor offers for it (any may be empty). Its path is that of its App item.
class CfgPartInfNode : public CfgPartInfI {
public:
    // The id of the placeholder node.
    static const std::string PLACEHOLDER_ID; // "<<Empty>>"
    static constexpr const char* INVALID_VIEW_REQUEST = "Invalid Configuration view request";

    // The placeholder node: no parent, no children, and only an App item holding a
    // default App part (so it counts as loaded).
    CfgPartInfNode();
    // A node with no part items yet; parent is null for the root.
    CfgPartInfNode(CfgItemPath path, CfgPartInfNode* parent);

    // changed becomes false, then each present part item and each child clears.
    void clearChanged() override;
    bool isPart() const override { return false; }
    // A node is never stored with a set command: none.
    std::shared_ptr<Ipc::CmdI> makeSetCmd(std::shared_ptr<Ipc::CmdProcessorI> processor) override;
    // The App item when present and the running user's "App Page" switch (bit 7) is on,
    // else the first present of Reg, Presets, Inet, Profiles and Departments. Throws
    // std::runtime_error INVALID_VIEW_REQUEST when there is none.
    CfgUI::CfgFormViewBase* showInFrame(CfgFormsI& frame) override;

    // The node's text in the tree: the display id, "*" in front when forceMark or changed,
    // " - " and the App description behind when the App part is loaded and has one.
    void label(QString& out, bool forceMark);
    // Marks the subtree erased and changed, and every ancestor changed.
    void markErased();
    // Exactly one child, an account directly below this node whose name is this node's.
    bool soleChildIsSameNameAccount();

    CfgPartInfNode* parentNode() const noexcept { return static_cast<CfgPartInfNode*>(parent); }
    Cfg::Id& id() { return idFromPath(path); }

    // The node's item of one part.
    template <class Item>
    std::shared_ptr<Item>& itemOf() noexcept
    {
        if constexpr (std::is_same_v<Item, AppItem>)
            return app;
        else if constexpr (std::is_same_v<Item, RegItem>)
            return reg;
        else if constexpr (std::is_same_v<Item, PresetsItem>)
            return presets;
        else if constexpr (std::is_same_v<Item, InetItem>)
            return inet;
        else if constexpr (std::is_same_v<Item, ProfilesItem>)
            return profiles;
        else if constexpr (std::is_same_v<Item, POItem>)
            return po;
        else
            return deps;
    }

    // Makes the node's item of one part (its path: the part's name and the node's id).
    template <class Item>
    Item& addItem()
    {
        auto& slot = itemOf<Item>();
        slot = std::make_shared<Item>(CfgItemPath(Item::Part::PART_NAME, id()), this);
        return *slot;
    }

    std::vector<std::shared_ptr<CfgPartInfNode>> children;
    std::shared_ptr<AppItem> app;
    std::shared_ptr<RegItem> reg;
    std::shared_ptr<PresetsItem> presets;
    std::shared_ptr<InetItem> inet;
    std::shared_ptr<ProfilesItem> profiles;
    std::shared_ptr<POItem> po;
    std::shared_ptr<DepsItem> deps;
    // Removed from the service on save.
    bool erased = false;
    // New: created on the service on save.
    bool created = false;
};
