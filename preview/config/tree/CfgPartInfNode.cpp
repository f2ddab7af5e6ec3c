/*
 * Gives a tree node its behaviour as an item that holds other items: clearing runs down through
 * part items and children, while marking runs up through the parents. Display is handed on to one
 * of the node's part items, and the label draws on the App part. The changed flag is the state
 * these methods share.
 */
#include "preview/config/tree/CfgPartInfNode.h"

#include "preview/app/CfgApp.h"
#include "preview/config/CfgIdDisplay.h"
#include "preview/shell/StringConv.h"

#include <stdexcept>

namespace {

// The "App Page" switch of the running user's own App part.
constexpr std::size_t APP_PAGE_SWITCH = 7;

// False while there is no running user's App part, so the node then falls back to its other items.
bool appPageShown()
{
    return g_cfgApp && g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.test(APP_PAGE_SWITCH);
}

template <class Item>
void clearItem(const std::shared_ptr<Item>& item)
{
    if (item)
        item->clearChanged();
}

} // namespace

const std::string CfgPartInfNode::PLACEHOLDER_ID = "<<Empty>>";

CfgPartInfNode::CfgPartInfNode() : CfgPartInfI(CfgItemPath(Cfg::App::PART_NAME, Cfg::Id(PLACEHOLDER_ID, false)), nullptr)
{
    // The base class is built first, so path is already set and the App item shares it.
    app = std::make_shared<AppItem>(path, this);
    app->part = std::make_unique<Cfg::App>();
}

CfgPartInfNode::CfgPartInfNode(CfgItemPath path, CfgPartInfNode* parent) : CfgPartInfI(std::move(path), parent) {}

void CfgPartInfNode::clearChanged()
{
    // Only the changed marks go; erased and created keep their values.
    changed = false;
    clearItem(app);
    clearItem(reg);
    clearItem(presets);
    clearItem(inet);
    clearItem(profiles);
    clearItem(po);
    clearItem(deps);
    for (const auto& child : children)
        child->clearChanged();
}

std::shared_ptr<Ipc::CmdI> CfgPartInfNode::makeSetCmd(std::shared_ptr<Ipc::CmdProcessorI>)
{
    return nullptr;
}

CfgUI::CfgFormViewBase* CfgPartInfNode::showInFrame(CfgFormsI& frame)
{
    if (app && appPageShown())
        return app->showInFrame(frame);
    // The order decides which form wins when several items exist. A PO item is not tried, so a
    // node with nothing else throws.
    for (CfgPartInfI* item : {static_cast<CfgPartInfI*>(reg.get()), static_cast<CfgPartInfI*>(presets.get()),
                              static_cast<CfgPartInfI*>(inet.get()), static_cast<CfgPartInfI*>(profiles.get()),
                              static_cast<CfgPartInfI*>(deps.get())})
        if (item)
            return item->showInFrame(frame);
    throw std::runtime_error(INVALID_VIEW_REQUEST);
}

void CfgPartInfNode::label(QString& out, bool forceMark)
{
    out = fromUtf8(vlconfig::FormatCfgIdForDisplay(id(), 0));
    // The mark goes in before the description is added, so it stands directly before the id.
    if (forceMark || changed)
        out.prepend(QLatin1Char('*'));
    if (app && app->part) {
        const std::string description = app->part->getDescription();
        if (!description.empty())
            out += QStringLiteral(" - ") + fromUtf8(description);
    }
}

void CfgPartInfNode::markErased()
{
    erased = true;
    // Children stay in the tree and only get flags, so code walking the tree has to test erased
    // itself.
    for (const auto& child : children)
        child->markErased();
    changed = true;
    if (parent)
        parent->setChanged();
}

bool CfgPartInfNode::soleChildIsSameNameAccount()
{
    if (children.size() != 1)
        return false;
    const std::vector<std::string> tokens = children.front()->id().tokens();
    if (tokens.size() != 2)
        return false;
    // The child's first token must be an account and the second must carry the same name; the
    // second token's type is not compared. An id of one or three tokens never matches.
    const auto [type, name] = Cfg::Id::parseToken(tokens[0]);
    return type == Cfg::Id::ACCOUNT && name == Cfg::Id::parseToken(tokens[1]).second;
}
