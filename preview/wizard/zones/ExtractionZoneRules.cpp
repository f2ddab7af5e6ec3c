/*
 * Holds an extraction zone's edit state apart from its widgets: a private copy of the zone, the
 * editable values read from it, the parts to show and the selected field. Field edits, additions,
 * deletions and moves change the copy at once, while name, location, combine and cut wait in
 * values_ until commit checks and writes them. The constructor fills the values first and then
 * overrides what the switches hide. Each field editor receives a conflict check that compares
 * within this zone before asking the opener's.
 */
#include "preview/wizard/zones/ExtractionZoneRules.h"

#include "preview/qtmfc/Prompts.h"
#include "preview/shell/StringConv.h"
#include "preview/wizard/zones/FieldTemplates.h"
#include "servicelib/cfg/ShowCtrls.h"

#include <utility>

const QString ExtractionZoneRules::CAPTION = QStringLiteral("Extraction Zone");
const QString ExtractionZoneRules::CONFLICT_IN_ZONE =
    QStringLiteral("Conficting field already exists in this zone. Please check name and priority values.");

namespace {

QString yesNo(bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); }

QString markText(int mark)
{
    switch (mark) {
    case Cfg::LETTER_SEPARATOR_NONE:
        return QStringLiteral("none");
    case Cfg::LETTER_SEPARATOR_LETTER_START:
        return QStringLiteral("Letter Start");
    case Cfg::LETTER_SEPARATOR_LETTER_PAGES:
        return QStringLiteral("Letter Pages");
    default:
        return QStringLiteral("error");
    }
}

bool on(const Cfg::ShowCtrls* switches, std::size_t bit) { return switches && switches->test(bit); }

} // namespace

ExtractionZoneRules::ExtractionZoneRules(const Cfg::ExtractZone& zone, FieldConflictCheck outerCheck,
                                         bool hasOpenerContext, bool soleZone, const Cfg::ShowCtrls* switches)
    : zone_(zone), outerCheck_(std::move(outerCheck)), initialName_(zone.name())
{
    values_.name = fromUtf8(zone.name());
    values_.combine = zone.combineBlocks();
    values_.cut = zone.restrictToLocation();
    showLocationOf(zone);

    shown_.location = on(switches, ZONE_LOCATION_BIT);
    if (!shown_.location)
        values_.tab = NO_TAB;
    shown_.combine = on(switches, COMBINE_TEXT_BIT);
    shown_.combineItems = {QStringLiteral("None"), QStringLiteral("Combine Blocks/Ignore Blank Lines")};
    if (on(switches, COMBINE_EXPAND_BIT)) {
        shown_.combineItems << QStringLiteral("Combine and Expand Blocks");
    } else if (shown_.combine && values_.combine == Cfg::COMBINE_BLOCKS_AND_EXPAND) {
        // Without the expand entry the list has two items, so a stored expand method is replaced
        // in values_ by the ignore-blank-lines one. combineChanged stays false here, so commit
        // keeps the stored method unless that flag is set later.
        values_.combine = Cfg::COMBINE_BLOCKS_IGNORE_BLANK_LINES;
    }
    shown_.combineEnabled = shown_.combine && !(soleZone && !hasOpenerContext);
    shown_.cut = on(switches, CUT_TEXT_BIT);
    shown_.fields = on(switches, ZONE_FIELDS_BIT);
}

// The cast to unsigned keeps a negative coordinate recoverable: -5 becomes 4294967291, and commit
// casts it back to -5. A point has no right or bottom, so these become 0 and take no part in a
// POINT_TAB commit.
void ExtractionZoneRules::showLocationOf(const Cfg::ExtractZone& zone)
{
    if (zone.hasLocation()) {
        const Cfg::Rect& r = zone.location();
        values_.top = static_cast<unsigned>(r.top);
        values_.left = static_cast<unsigned>(r.left);
        values_.right = static_cast<unsigned>(r.right);
        values_.bottom = static_cast<unsigned>(r.bottom);
        values_.tab = BOX_TAB;
    } else {
        const Cfg::Point point = zone.mostProbablePoint();
        values_.top = static_cast<unsigned>(point.y);
        values_.left = static_cast<unsigned>(point.x);
        values_.right = values_.bottom = 0;
        values_.tab = POINT_TAB;
    }
}

QStringList ExtractionZoneRules::columnTitles()
{
    return {QStringLiteral("Name"), QStringLiteral("Priority"), QStringLiteral("Must Exist"),
            QStringLiteral("Extraction Expression"), QStringLiteral("Mark"), QStringLiteral("Send To Server")};
}

std::vector<QStringList> ExtractionZoneRules::fieldRows() const
{
    std::vector<QStringList> rows;
    for (const Cfg::ExtractField& f : zone_.fields())
        rows.push_back({fromUtf8(f.name()), QString::number(f.priority()), yesNo(f.mustHave()),
                        fromUtf8(f.strRegex()), markText(f.mark()), yesNo(f.sendToServer())});
    return rows;
}

// A row past the end clears the selection, because the methods that use it test for presence and
// then index fields() directly.
void ExtractionZoneRules::select(std::optional<std::size_t> row)
{
    selected_ = row && *row < zone_.fields().size() ? row : std::nullopt;
}

ExtractionZoneRules::Buttons ExtractionZoneRules::buttons() const
{
    Buttons b;
    if (!selected_)
        return b;
    const std::size_t count = zone_.fields().size();
    b.edit = true;
    b.remove = count > 1;
    b.up = *selected_ > 0;
    b.down = *selected_ + 1 < count;
    return b;
}

void ExtractionZoneRules::editSelected(const FieldEditor& editor)
{
    if (!selected_)
        return;
    const std::size_t row = *selected_;
    if (std::unique_ptr<Cfg::ExtractField> edited = editor(zone_.fields()[row], false, fieldConflictCheck()))
        zone_.fields()[row] = std::move(*edited);
}

void ExtractionZoneRules::add(const TemplateChooser& chooser, const FieldEditor& editor)
{
    const std::optional<int> choice = chooser();
    if (!choice)
        return;
    const Cfg::ExtractField field = FieldTemplates::makeField(*choice);
    if (std::unique_ptr<Cfg::ExtractField> added = editor(field, true, fieldConflictCheck()))
        zone_.fields().push_back(std::move(*added));
}

void ExtractionZoneRules::deleteSelected()
{
    if (!selected_)
        return;
    zone_.fields().erase(zone_.fields().begin() + static_cast<std::ptrdiff_t>(*selected_));
    // The same index is checked against the shortened list: of three fields, deleting row 1
    // selects the one that was row 2, while deleting row 2 leaves nothing selected.
    select(selected_);
}

void ExtractionZoneRules::moveSelected(std::ptrdiff_t by)
{
    if (!selected_)
        return;
    // Signed arithmetic makes a move up from row 0 come out as -1, which the range test rejects;
    // an unsigned index would wrap to a huge value.
    const std::ptrdiff_t to = static_cast<std::ptrdiff_t>(*selected_) + by;
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(zone_.fields().size()))
        return;
    std::swap(zone_.fields()[*selected_], zone_.fields()[static_cast<std::size_t>(to)]);
    selected_ = static_cast<std::size_t>(to);
}

void ExtractionZoneRules::moveUp() { moveSelected(-1); }
void ExtractionZoneRules::moveDown() { moveSelected(1); }

QString ExtractionZoneRules::checkFieldConflict(const Cfg::ExtractField& candidate,
                                                const std::string& fieldName) const
{
    // A field named fieldName is skipped, so an edited field does not clash with its own stored
    // form.
    for (const Cfg::ExtractField& f : zone_.fields())
        if (f.name() != fieldName && !f.fieldsCanCoexist(candidate))
            return CONFLICT_IN_ZONE;
    // The outer check gets the name the zone had at opening, not one typed or committed since,
    // because the opener's comparison leaves the zone out by that name.
    return outerCheck_ ? outerCheck_(candidate, initialName_) : QString();
}

FieldConflictCheck ExtractionZoneRules::fieldConflictCheck() const
{
    // The callable holds this and reads the fields when called, so it must not outlive the object.
    return [this](const Cfg::ExtractField& candidate, const std::string& name) {
        return checkFieldConflict(candidate, name);
    };
}

ExtractionZoneRules::Outcome ExtractionZoneRules::commit(qtmfc::Prompts& prompts, QWidget* parent)
{
    auto refuse = [&](const QString& text, int focus) {
        prompts.show({CAPTION, text, qtmfc::PromptIcon::Error}, parent);
        return Outcome{false, focus};
    };
    const Values& v = values_;
    if (v.name.isEmpty())
        return refuse(QStringLiteral("Please enter a zone name."), ID_NAME);
    if (zone_.fields().empty())
        return refuse(QStringLiteral("Extraction zone with no extraction fields is invalid.\r\n"
                                     "Please add extraction fields."),
                      ID_ADD);
    // Edges are compared as signed so that -5 to 10 passes; as unsigned, -5 would be 4294967291
    // and fail. Equal edges are refused too. The point tab and NO_TAB skip these checks.
    if (v.tab == BOX_TAB) {
        if (static_cast<int>(v.left) >= static_cast<int>(v.right))
            return refuse(QStringLiteral("Incorrect coordinates. Left should be smaller than right."), ID_LEFT);
        if (static_cast<int>(v.top) >= static_cast<int>(v.bottom))
            return refuse(QStringLiteral("Extraction rectange coordinates are incorrect.\r\n"
                                         "Top should be smaller than bottom."),
                          ID_TOP);
    }
    // Each refusal returns before this point, so a failed commit leaves zone_ as it was.
    zone_.setName(toUtf8(v.name));
    if (v.tab == BOX_TAB)
        zone_.setLocation({static_cast<int>(v.left), static_cast<int>(v.top), static_cast<int>(v.right),
                           static_cast<int>(v.bottom)});
    else if (v.tab == POINT_TAB)
        // The model keeps either a rectangle or a point: choosing "Point" drops the rectangle.
        zone_.setMostProbablePoint({static_cast<int>(v.left), static_cast<int>(v.top)});
    // Without the location controls the user saw neither, and both stay as loaded.
    if (v.combineChanged)
        zone_.setCombineBlocks(static_cast<Cfg::CombineBlocksMethod>(v.combine));
    if (v.cutChanged)
        zone_.setRestrictToLocation(static_cast<Cfg::RestrictZoneLocation>(v.cut));
    return {true, NO_FOCUS};
}

// Name, combine and cut in values_ stay as entered, since just the location values are read again
// from the tested zone.
void ExtractionZoneRules::takeTestedZone(const Cfg::ExtractZone& tested)
{
    zone_ = tested;
    showLocationOf(zone_);
    // showLocationOf has just chosen a visible tab again; without this reset a later commit would
    // write coordinates although the location controls are hidden.
    if (!shown_.location)
        values_.tab = NO_TAB;
}
