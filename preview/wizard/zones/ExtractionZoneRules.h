#pragma once

#include "preview/wizard/zones/FieldConflictCheck.h"
#include "servicelib/cfg/ExtractZone.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace Cfg {
class ShowCtrls;
}
namespace qtmfc {
class Prompts;
}

// The rules of the extraction zone editor, free of widgets: the shown parts by the
// user's show_ctrls switches, the location tabs, the field list with its buttons, the
// field conflict check and the commit of OK. It edits its own copy of the zone.
class ExtractionZoneRules {
public:
    enum Control : int {
        ID_NAME = 1296,
        ID_LOCATION_GROUP = 1518,
        ID_TABS = 1488,
        ID_TOP_LABEL = 1519,
        ID_TOP = 1309,
        ID_LEFT_LABEL = 1520,
        ID_LEFT = 1316,
        ID_RIGHT_LABEL = 1489,
        ID_RIGHT = 1125,
        ID_BOTTOM_LABEL = 1490,
        ID_BOTTOM = 1314,
        ID_COMBINE_LABEL = 1521,
        ID_COMBINE = 1177,
        ID_CUT_LABEL = 1522,
        ID_CUT = 1178,
        ID_TEST = 1484,
        ID_FIELDS_LABEL = 1523,
        ID_ADD = 1110,
        ID_EDIT = 1109,
        ID_DELETE = 1113,
        ID_UP = 1290,
        ID_DOWN = 1291,
        ID_FIELDS = 1356,
    };
    enum Tab : int { NO_TAB = -1, BOX_TAB = 0, POINT_TAB = 1 };
    static constexpr int NO_FOCUS = -1;
    static constexpr unsigned MAX_COORDINATE = 999999;

    // The show_ctrls switches the editor reads.
    static constexpr std::size_t ZONE_LOCATION_BIT = 45;
    static constexpr std::size_t COMBINE_TEXT_BIT = 46;
    static constexpr std::size_t COMBINE_EXPAND_BIT = 47;
    static constexpr std::size_t CUT_TEXT_BIT = 48;
    static constexpr std::size_t ZONE_FIELDS_BIT = 50;

    static const QString CAPTION; // "Extraction Zone"
    static const QString CONFLICT_IN_ZONE;

    struct Values {
        QString name;
        unsigned top = 0;
        unsigned left = 0;
        unsigned right = 0;
        unsigned bottom = 0;
        int tab = NO_TAB;
        int combine = 0;
        bool combineChanged = false;
        int cut = 0;
        bool cutChanged = false;
    };

    struct Shown {
        bool location = false;
        bool combine = false;
        bool combineEnabled = false;
        bool cut = false;
        bool fields = false;
        QStringList combineItems;
    };

    struct Buttons {
        bool edit = false;
        bool remove = false;
        bool up = false;
        bool down = false;
    };

    struct Outcome {
        bool ok = false;
        int focus = NO_FOCUS;
    };

    // The field editor: the field, whether it is new, the conflict check; the stored
    // field, or null when cancelled.
    using FieldEditor =
        std::function<std::unique_ptr<Cfg::ExtractField>(const Cfg::ExtractField&, bool, FieldConflictCheck)>;
    // The template chooser: the chosen template, or nothing when closed.
    using TemplateChooser = std::function<std::optional<int>()>;

    // outerCheck is required. Null switches hide every optional part.
    ExtractionZoneRules(const Cfg::ExtractZone& zone, FieldConflictCheck outerCheck, bool hasOpenerContext,
                        bool soleZone, const Cfg::ShowCtrls* switches);

    Values& values() noexcept { return values_; }
    const Values& values() const noexcept { return values_; }
    const Shown& shown() const noexcept { return shown_; }
    const Cfg::ExtractZone& zone() const noexcept { return zone_; }
    const std::string& initialName() const noexcept { return initialName_; }
    // Right and Bottom are shown on the "Box" tab only.
    bool boxControlsShown() const noexcept { return values_.tab == BOX_TAB; }

    // The field list: one row per field (Name, Priority, Must Exist, Extraction
    // Expression, Mark, Send To Server).
    static QStringList columnTitles();
    std::vector<QStringList> fieldRows() const;
    std::optional<std::size_t> selected() const noexcept { return selected_; }
    void select(std::optional<std::size_t> row);
    Buttons buttons() const;

    void editSelected(const FieldEditor& editor);
    void add(const TemplateChooser& chooser, const FieldEditor& editor);
    void deleteSelected();
    void moveUp();
    void moveDown();

    // The check every field editor of this zone gets.
    QString checkFieldConflict(const Cfg::ExtractField& candidate, const std::string& fieldName) const;
    FieldConflictCheck fieldConflictCheck() const;

    // OK and the zone test: values() into the zone, or the box that says why not.
    Outcome commit(qtmfc::Prompts& prompts, QWidget* parent);
    // The zone as the zone test left it.
    void takeTestedZone(const Cfg::ExtractZone& tested);

private:
    void showLocationOf(const Cfg::ExtractZone& zone);
    void moveSelected(std::ptrdiff_t by);

    Cfg::ExtractZone zone_;
    FieldConflictCheck outerCheck_;
    std::string initialName_;
    Values values_;
    Shown shown_;
    std::optional<std::size_t> selected_;
};
