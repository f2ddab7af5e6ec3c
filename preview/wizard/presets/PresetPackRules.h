#pragma once

#include "servicelib/cfg/PackPreset.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace Cfg {
class ShowCtrls;
}

// What "Mailing Preset" does with a working copy of a mailing preset, free of widgets:
// the texts it opens with, the controls the switches hide, the chain of processing
// checks, the additional options as text, and the reading of OK.
class PresetPackRules {
public:
    // Control ids of the dialog.
    enum : int {
        ID_NAME = 1294,
        ID_EMAIL_LABEL = 1524,
        ID_EMAIL = 1295,
        ID_COLOUR_LABEL = 1525,
        ID_COLOUR = 1177,
        ID_DUPLEX = 1122,
        ID_NO_GROUP = 1384,
        ID_PROFILE_LABEL = 1527,
        ID_PROFILE = 1449,
        ID_DEP_LABEL = 1526,
        ID_DEP_LIST = 1376,
        ID_DEP_EDIT = 1229,
        ID_PRIORITY = 1248,
        ID_TITLE_LABEL = 1529,
        ID_TITLE = 1293,
        ID_PROCESSING = 1531,
        ID_NO_POPUP = 1388,
        ID_SILENT_EXTRACT = 1389,
        ID_SILENT_SEND = 1390,
        ID_DELAY_GROUP = 1530,
        ID_DELAY_SUBMIT = 1387,
        ID_DELAY_OPTIONS = 1344,
        ID_ATTACHMENTS = 1345,
        ID_LOCK = 1254,
        ID_CONFIRM = 1253,
        ID_ORIENTATION_LABEL = 1532,
        ID_ORIENTATION = 1259,
        ID_JSON_LABEL = 1533,
        ID_JSON = 1296,
    };

    // The processing checks, a chain in which each checked box implies those before it.
    struct Processing {
        bool noPopup = false;
        bool silentExtract = false;
        bool silentSend = false;
        bool delaySubmit = false;
        bool operator==(const Processing&) const = default;
    };
    enum class Box { NoPopup, SilentExtract, SilentSend, DelaySubmit };

    struct Form {
        QString name;
        QString email;
        int colour = -1; // the item, -1 for none
        bool duplex = false;
        bool noGroup = false;
        QString profile;
        bool priority = false;
        QString title;
        Processing processing;
        bool lock = false;
        bool confirm = false;
        int orientation = 0;
        QString json;
    };

    struct Refusal {
        QString text; // empty: accepted
        explicit operator bool() const noexcept { return !text.isEmpty(); }
    };

    // Whether a name is that of an own preset not marked to be erased.
    using NameTaken = std::function<bool(const std::string& name)>;

    static const QStringList& colours();
    static const QStringList& orientations();

    PresetPackRules(const Cfg::PackPreset& preset, bool clone, NameTaken nameTaken);

    // The controls the switches hide.
    static std::vector<int> hiddenControls(const Cfg::ShowCtrls* switches);
    // The checks after the user set box to checked.
    static Processing chain(Processing current, Box box, bool checked);
    // The options as the edit shows them: indented by 4, CR LF line ends; empty for none.
    static QString additionalText(const json::Value& additional);

    const Form& opening() const noexcept { return opening_; }

    // Stores the form (department: what the department controls read, empty when
    // nothing valid is chosen) into the working preset, or tells why not.
    Refusal apply(const Form& form, const std::string& department);

    Cfg::PackPreset& preset() noexcept { return preset_; }
    const Cfg::PackPreset& preset() const noexcept { return preset_; }

private:
    Cfg::PackPreset preset_;
    NameTaken nameTaken_;
    Form opening_;
};
