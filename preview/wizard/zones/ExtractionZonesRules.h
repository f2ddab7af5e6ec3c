#pragma once

#include "preview/wizard/zones/FieldConflictCheck.h"
#include "servicelib/cfg/ExtractZone.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace qtmfc {
class Prompts;
}

// The rules of the list of a preset's extraction zones, free of widgets: add, edit and
// remove on the list's own copy, and the field conflict check across the zones.
class ExtractionZonesRules {
public:
    enum Control : int { ID_LIST = 1313, ID_EDIT = 1109, ID_ADD = 1110, ID_REMOVE = 1353 };

    static const QString NEW_ZONE_NAME; // "ExtractionZone", followed by the new count

    // The zone editor: the zone, the conflict check for its fields, whether it is the
    // preset's only zone; the edited zone, or nothing when cancelled.
    using ZoneEditor =
        std::function<std::optional<Cfg::ExtractZone>(const Cfg::ExtractZone&, FieldConflictCheck, bool soleZone)>;

    explicit ExtractionZonesRules(Cfg::ExtractZones zones) : zones_(std::move(zones)) {}

    const Cfg::ExtractZones& zones() const noexcept { return zones_; }
    Cfg::ExtractZones& zones() noexcept { return zones_; }
    QStringList names() const;
    // The list box's selection after a refill: the remembered one, or the first row when
    // there was none or it is past the end; none for an empty list.
    std::optional<std::size_t> selected() const noexcept { return selected_; }
    void select(std::optional<std::size_t> row) { selected_ = row; }
    void fillList();

    void editSelected(const ZoneEditor& editor);
    void add(const ZoneEditor& editor);
    void removeSelected(qtmfc::Prompts& prompts, QWidget* parent);

    QString checkFieldConflict(const Cfg::ExtractField& candidate, const std::string& zoneName) const;
    FieldConflictCheck fieldConflictCheck() const;

private:
    Cfg::ExtractZones zones_;
    std::optional<std::size_t> selected_;
};
