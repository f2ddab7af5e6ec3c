/*
 * Keeps a working copy of the zone list with one remembered row and runs add, edit and remove on
 * it. The zone editor comes in as a callback: it gets a zone and a conflict check over the other
 * zones, and a zone it returns is stored. Changes to the list are followed by fillList, which
 * keeps the remembered row within range.
 */
#include "preview/wizard/zones/ExtractionZonesRules.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/StringConv.h"

const QString ExtractionZonesRules::NEW_ZONE_NAME = QStringLiteral("ExtractionZone");

QStringList ExtractionZonesRules::names() const
{
    QStringList list;
    for (const Cfg::ExtractZone& zone : zones_)
        list << fromUtf8(zone.name());
    return list;
}

// With three zones and row 2 selected, removing that zone leaves two, so row 2 is out of range and
// the selection returns to row 0; removing row 1 keeps 1, now the following zone.
void ExtractionZonesRules::fillList()
{
    if (zones_.empty())
        selected_.reset();
    else if (!selected_ || *selected_ >= zones_.size())
        selected_ = 0;
}

void ExtractionZonesRules::editSelected(const ZoneEditor& editor)
{
    if (!selected_ || *selected_ >= zones_.size())
        return;
    const std::size_t row = *selected_;
    if (std::optional<Cfg::ExtractZone> edited = editor(zones_[row], fieldConflictCheck(), zones_.size() == 1))
        zones_[row] = std::move(*edited);
    fillList();
}

void ExtractionZonesRules::add(const ZoneEditor& editor)
{
    Cfg::ExtractZone zone;
    // The number is the count before adding plus one, so two zones give ExtractionZone3. A
    // cancelled editor discards this zone.
    zone.setName(toUtf8(NEW_ZONE_NAME + QString::number(zones_.size() + 1)));
    if (std::optional<Cfg::ExtractZone> added = editor(zone, fieldConflictCheck(), zones_.empty()))
        zones_.push_back(std::move(*added));
    fillList();
}

void ExtractionZonesRules::removeSelected(qtmfc::Prompts& prompts, QWidget* parent)
{
    // This comes before the selection test, so a sole zone gets the error box even when no row is
    // selected.
    if (zones_.size() <= 1) {
        prompts.show({QStringLiteral("Extraction Zone Removal Error"),
                      QStringLiteral("You can not remove the last extraction zone!"), qtmfc::PromptIcon::Error},
                     parent);
        return;
    }
    if (!selected_ || *selected_ >= zones_.size())
        return;
    const QString text = QStringLiteral("You are removing a zone with name ") + fromUtf8(zones_[*selected_].name()) +
                         QStringLiteral(".\r\n\tAre you sure?");
    if (prompts.show({QStringLiteral("Confirm extraction zone removal"), text, qtmfc::PromptIcon::Question,
                      qtmfc::PromptButtons::YesNo},
                     parent) != qtmfc::IDYES)
        return;
    zones_.erase(zones_.begin() + static_cast<std::ptrdiff_t>(*selected_));
    fillList();
}

QString ExtractionZonesRules::checkFieldConflict(const Cfg::ExtractField& candidate,
                                                 const std::string& zoneName) const
{
    for (const Cfg::ExtractZone& zone : zones_) {
        // Zones are left out by name, so the caller must pass the name stored in this list, not a
        // newly typed one.
        if (zone.name() == zoneName)
            continue;
        for (const Cfg::ExtractField& field : zone.fields())
            if (!field.fieldsCanCoexist(candidate))
                return QStringLiteral("Conficting field already exists in zone\"") + fromUtf8(zone.name()) +
                       QStringLiteral("\". Please check name and priority values.");
    }
    return {};
}

FieldConflictCheck ExtractionZonesRules::fieldConflictCheck() const
{
    return [this](const Cfg::ExtractField& candidate, const std::string& name) {
        return checkFieldConflict(candidate, name);
    };
}
