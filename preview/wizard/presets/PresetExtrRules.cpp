/*
 * Holds a working copy of an extraction preset and the rules for showing, editing and accepting
 * it. The constructor derives the opening texts and choices from the preset. Zone edits go
 * straight into preset_ through addZone(), replaceZone() and removeZone(), while the other form
 * values reach it through apply(). That method runs its checks before its first setter, so a
 * refused form leaves preset_ as it was.
 */
#include "preview/wizard/presets/PresetExtrRules.h"

#include "preview/wizard/zones/ExpressionCheck.h"
#include "servicelib/cfg/ShowCtrls.h"

#include <QDateTime>
#include <QLocale>

const QString PresetExtrRules::CAPTION = QStringLiteral("Document preset");

namespace {

constexpr std::size_t MIXED_TEMPLATES_BIT = 33;
constexpr std::size_t ADDRESS_ONLY_BIT = 34;
constexpr std::size_t SKIP_FIRST_PAGE_BIT = 35;
constexpr std::size_t AUTOGEN_DATE_BIT = 37;
constexpr std::size_t SPACING_BIT = 38;
constexpr std::size_t ZONES_BIT = 44;
constexpr std::size_t LETTER_SIZE_BIT = 80;

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

} // namespace

PresetExtrRules::PresetExtrRules(const Cfg::ExtractPreset& preset, bool clone, QStringList mailingPresets)
    : preset_(preset), mailingPresets_(std::move(mailingPresets))
{
    // A clone starts with a blank name and description, while the match expression and the other
    // settings are carried over.
    if (!clone) {
        opening_.name = fromUtf8(preset.name());
        opening_.description = fromUtf8(preset.description());
    }
    opening_.match = fromUtf8(preset.strRegex());
    opening_.mailingPreset = fromUtf8(preset.packPresetName());
    opening_.mixedTemplates = preset.skipImagesAndFontNames();
    opening_.addressOnly = preset.useFieldsOnly();
    opening_.skipFirstPage = preset.skipFirstPage();
    const std::int64_t size = preset.zones().fixedLetterSize();
    // A negative size means Variable, 0 means Single and a positive one is a fixed page count.
    // Size 3 opens as Fixed with "3"; the other two kinds show "1" as a starting value.
    opening_.letterSize = size < 0 ? LetterSize::Variable : size == 0 ? LetterSize::Single : LetterSize::Fixed;
    opening_.pages = QString::number(size < 1 ? 1 : size);
}

PresetExtrRules::Shown PresetExtrRules::shown(const Cfg::ShowCtrls* switches)
{
    // A null switches pointer makes each test false.
    const auto on = [switches](std::size_t bit) { return switches && switches->test(bit); };
    // The order follows Shown's members, not the bit numbers, so a new entry must go in at the
    // matching place.
    return {on(MIXED_TEMPLATES_BIT), on(ADDRESS_ONLY_BIT), on(SKIP_FIRST_PAGE_BIT), on(AUTOGEN_DATE_BIT),
            on(SPACING_BIT),         on(LETTER_SIZE_BIT),  on(ZONES_BIT)};
}

QString PresetExtrRules::autogenDateText(std::int64_t lastUsed)
{
    // Zero stands for no recorded use; other values are seconds since the epoch and are shown as a
    // date in local time.
    if (lastUsed == 0)
        return QStringLiteral("never");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(lastUsed);
    if (!when.isValid() || !when.date().isValid())
        return QStringLiteral("Invalid DateTime");
    return QLocale::system().toString(when.toLocalTime().date(), QLocale::ShortFormat);
}

std::vector<PresetExtrRules::ZoneRow> PresetExtrRules::zoneRows() const
{
    std::vector<ZoneRow> rows;
    // An attachment preset lists no zones until one is added or replaced. The zones are still in
    // preset_, so apply() and checkFieldConflict() take them into account.
    if (preset_.isForAttachemnt() && !zonesTouched_)
        return rows;
    for (const Cfg::ExtractZone& zone : preset_.zones()) {
        ZoneRow row{fromUtf8(zone.name()), zone.hasLocation() ? QStringLiteral("box") : QStringLiteral("point"), {}};
        for (const Cfg::ExtractField& field : zone.fields())
            row.fieldNames += fromUtf8(field.name()) + u';';
        rows.push_back(std::move(row));
    }
    return rows;
}

void PresetExtrRules::addZone(Cfg::ExtractZone zone)
{
    preset_.zones().push_back(std::move(zone));
    zonesTouched_ = true;
}

void PresetExtrRules::replaceZone(std::size_t index, Cfg::ExtractZone zone)
{
    preset_.zones().at(index) = std::move(zone);
    zonesTouched_ = true;
}

void PresetExtrRules::removeZone(std::size_t index)
{
    Cfg::ExtractZones& zones = preset_.zones();
    // An index past the end is ignored.
    if (index < zones.size())
        zones.erase(zones.begin() + static_cast<std::ptrdiff_t>(index));
}

QString PresetExtrRules::checkFieldConflict(const Cfg::ExtractField& candidate, const std::string& zoneName) const
{
    for (const Cfg::ExtractZone& zone : preset_.zones()) {
        // Zones are told apart by name only, so each zone called zoneName is left out of the
        // comparison.
        if (zone.name() == zoneName)
            continue;
        for (const Cfg::ExtractField& field : zone.fields())
            if (!candidate.fieldsCanCoexist(field))
                return QStringLiteral("Conficting field already exists in zone\"") + fromUtf8(zone.name()) +
                       QStringLiteral("\". Please check name and priority values.");
    }
    return {};
}

PresetExtrRules::Refusal PresetExtrRules::apply(const Form& form)
{
    // The page text is parsed only for Fixed; with another letter size its content is ignored and
    // pages stays 0.
    int pages = 0;
    if (form.letterSize == LetterSize::Fixed) {
        bool ok = false;
        pages = form.pages.trimmed().toInt(&ok);
        if (!ok)
            return {QString(), QStringLiteral("Please enter an integer."), true};
        if (pages < 1 || pages > MAX_FIXED_PAGES)
            return {QString(), QStringLiteral("Please enter an integer between 1 and %1.").arg(MAX_FIXED_PAGES), true};
    }
    if (form.name.compare(QStringLiteral("GLOBAL"), Qt::CaseInsensitive) == 0)
        return {QString(), QStringLiteral("The name \"GLOBAL\" is reserved. Please choose different name.")};
    if (preset_.zones().empty())
        return {CAPTION, QStringLiteral("No extraction zones specified. Please add extraction zone.")};
    // Either one is enough: a preset may have a match expression and no name, or the reverse.
    if (form.name.isEmpty() && form.match.isEmpty())
        return {CAPTION, QStringLiteral("Please enter name and/or match expression.")};
    if (const std::optional<std::string> error = expressionCompileError(form.match))
        return {CAPTION, QStringLiteral("Please enter valid match expression.\n") + fromUtf8(*error)};

    preset_.setName(form.name.toStdString());
    preset_.setDescription(form.description.toStdString());
    preset_.setRegex(form.match.toStdString());
    const std::string mailingPreset = form.mailingPreset.toStdString();
    // The comparison must come before setPackPreset(), or the change would go unnoticed.
    if (mailingPreset != preset_.packPresetName()) {
        // Another mailing preset makes an automatic preset the user's own.
        preset_.deleteLastUsed();
        preset_.setPackPreset(mailingPreset);
    }
    preset_.setUseFieldsOnly(form.addressOnly);
    preset_.setSkipImagesAndFontNames(form.mixedTemplates);
    preset_.setSkipFirstPage(form.skipFirstPage);
    // Reverses the constructor's mapping: Variable is stored as -1, Single as 0 and Fixed as the
    // page count checked above.
    preset_.zones().setFixedLetterSize(form.letterSize == LetterSize::Variable ? -1
                                       : form.letterSize == LetterSize::Single ? 0
                                                                               : pages);
    return {};
}
