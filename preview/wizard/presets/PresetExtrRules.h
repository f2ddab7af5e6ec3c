#pragma once

#include "servicelib/cfg/ExtractPreset.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace Cfg {
class ShowCtrls;
}

// What "Document Preset" does with a working copy of a document preset, free of
// widgets: the texts it opens with, which controls the switches show, the zone rows and
// their edits, the cross-zone field check and the reading of OK.
class PresetExtrRules {
public:
    enum class LetterSize { Variable, Single, Fixed };
    static constexpr int MAX_FIXED_PAGES = 1998;

    struct Form {
        QString name;
        QString description;
        QString match;
        QString mailingPreset; // the combo's text
        bool mixedTemplates = false;
        bool addressOnly = false;
        bool skipFirstPage = false;
        LetterSize letterSize = LetterSize::Variable;
        QString pages; // the page count edit
    };

    // The parts of the window the user's switches leave; pagesWhileFixed: the page count
    // shows only while Fixed is chosen.
    struct Shown {
        bool mixedTemplates = false;
        bool addressOnly = false;
        bool skipFirstPage = false;
        bool autogenDate = false;
        bool spacing = false;
        bool letterSize = false;
        bool zones = false;
    };

    struct ZoneRow {
        QString name;
        QString location; // "point" or "box"
        QString fieldNames; // each followed by ";"
    };

    struct Refusal {
        QString caption;
        QString text; // empty: accepted
        bool pages = false; // the page count is to blame
        explicit operator bool() const noexcept { return !text.isEmpty(); }
    };

    static const QString CAPTION; // "Document preset"

    // mailingPresets: the names the combo offers, in order.
    PresetExtrRules(const Cfg::ExtractPreset& preset, bool clone, QStringList mailingPresets);

    // The mailing presets a combo offers: those not marked to be erased, in order.
    template <class Presets>
    static QStringList offeredNames(const Presets& presets)
    {
        QStringList names;
        for (const auto& preset : presets)
            if (!preset.eraseMe())
                names << QString::fromStdString(preset.name());
        return names;
    }

    static Shown shown(const Cfg::ShowCtrls* switches);
    // "never" for 0, else the local date in the user's form, or "Invalid DateTime".
    static QString autogenDateText(std::int64_t lastUsed);

    const Form& opening() const noexcept { return opening_; }
    const QStringList& mailingPresets() const noexcept { return mailingPresets_; }

    // The rows the zone list shows: none for an attachments preset until a zone changes.
    std::vector<ZoneRow> zoneRows() const;
    const Cfg::ExtractZones& zones() const { return preset_.zones(); }
    void addZone(Cfg::ExtractZone zone);
    void replaceZone(std::size_t index, Cfg::ExtractZone zone);
    void removeZone(std::size_t index);

    // The check a zone's editor runs on a field against the other zones.
    QString checkFieldConflict(const Cfg::ExtractField& candidate, const std::string& zoneName) const;

    // Stores the form into the working preset, or tells why not (the preset is then left).
    Refusal apply(const Form& form);

    Cfg::ExtractPreset& preset() noexcept { return preset_; }
    const Cfg::ExtractPreset& preset() const noexcept { return preset_; }

private:
    Cfg::ExtractPreset preset_;
    QStringList mailingPresets_;
    Form opening_;
    bool zonesTouched_ = false;
};
