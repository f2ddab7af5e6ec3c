/*
 * Walks a subtree of configuration nodes and stops at the first changed part whose values do not
 * fit together. Presets and departments are judged with what the node inherits, so both checks
 * first collect the chain of loaded items above the node's own. A failed check shows one error box
 * and returns false, which ends the whole walk.
 */
#include "preview/config/window/CfgTreeValidate.h"

#include "preview/config/CfgIdDisplay.h"
#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/StringConv.h"

#include <QCoreApplication>

#include <set>
#include <string>
#include <vector>

namespace {

void showError(const QString& text, QWidget* parent)
{
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = text;
    box.icon = qtmfc::PromptIcon::Error;
    qtmfc::AppBase::inst()->prompts().show(box, parent);
}

// The loaded items of the part from the node's up to the topmost one in a row.
template <class Item>
std::vector<Item*> loadedChain(Item& item)
{
    // Ordered from the item itself to its topmost loaded ancestor. The first item without a loaded
    // part ends the chain, even if parts are loaded further up. The callers pass an item with a
    // part, so the chain has at least one entry.
    std::vector<Item*> chain;
    for (Item* at = &item; at && at->part; at = at->parentItem())
        chain.push_back(at);
    return chain;
}

bool presetsResolve(PresetsItem& item, const QString& where, QWidget* parent)
{
    // Names of the mailing presets that are not erased, from the item and its loaded ancestors.
    // The document presets checked below are the item's own only.
    std::set<std::string> mailings;
    for (PresetsItem* at : loadedChain(item))
        for (const auto& preset : at->part->packPresets())
            if (!preset.value.eraseMe())
                mailings.insert(preset.value.name());
    for (const auto& preset : item.part->extractPresets()) {
        if (preset.value.eraseMe() || mailings.count(preset.value.packPresetName()))
            continue;
        showError(QStringLiteral("Unresolved mailing preset \"") + fromUtf8(preset.value.packPresetName()) +
                      QStringLiteral("\" used in a document preset at \"") + where + QStringLiteral("\""),
                  parent);
        return false;
    }
    return true;
}

bool departmentsUsable(DepsItem& item, const QString& where, QWidget* parent)
{
    // The values as the node sees them: a copy combined with the loaded parts above.
    const std::vector<DepsItem*> chain = loadedChain(item);
    // Combines from the top down on copies, so the parts in the tree keep their own values. With a
    // chain of C, B, A, where A is topmost, A is combined into a copy of B, and that result into a
    // copy of C.
    Cfg::Departments seen = *chain.back()->part;
    for (auto at = chain.rbegin() + 1; at != chain.rend(); ++at) {
        Cfg::Departments below = *(*at)->part;
        below.combineParent(seen);
        seen = std::move(below);
    }
    const QString prefix = QStringLiteral("Invalid deparment configuration at \"") + where;
    // List mode needs at least one department. Otherwise an alert is needed only when there is a
    // validation expression, so a part with neither passes.
    if (seen.field<Cfg::DepFieldIdxs::LIST_MODE>().value.value) {
        if (seen.field<Cfg::DepFieldIdxs::VALS>().value.value.empty()) {
            showError(prefix + QStringLiteral("\".\nDeparment list must not be empty"), parent);
            return false;
        }
    } else if (!seen.field<Cfg::DepFieldIdxs::REGEX>().value.value.empty() &&
               seen.field<Cfg::DepFieldIdxs::ALERT>().value.value.empty()) {
        showError(prefix + QStringLiteral("\".\nAlert message must not be empty when validation expression is not empty"),
                  parent);
        return false;
    }
    return true;
}

} // namespace

bool validateCfgTree(CfgPartInfNode& node, QWidget* parent)
{
    // An unchanged or erased node ends the descent here, so its children are not visited either.
    if (!node.changed || node.erased)
        return true;
    const QString where = fromUtf8(vlconfig::FormatCfgIdForDisplay(node.id(), 0));
    if (node.presets && node.presets->changed && node.presets->part && !presetsResolve(*node.presets, where, parent))
        return false;
    if (node.deps && node.deps->changed && node.deps->part && !departmentsUsable(*node.deps, where, parent))
        return false;
    for (const auto& child : node.children)
        if (!validateCfgTree(*child, parent))
            return false;
    return true;
}
