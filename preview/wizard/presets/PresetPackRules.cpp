/*
 * Turns a mailing preset into the values its dialog opens with, and writes an edited form back
 * into a working copy. The constructor copies the preset and fills the opening form; apply later
 * checks a form and stores it in that same copy, leaving the opening form as it was. The static
 * helpers for hidden controls, chained checks and option text need no instance. The constructor's
 * reading of the processing modes and the writing at the end of apply must stay in step, or a
 * stored preset would reopen with other checks.
 */
#include "preview/wizard/presets/PresetPackRules.h"

#include "servicelib/cfg/ShowCtrls.h"
#include "shared/foundation/JsonStream.h"

#include <sstream>
#include <utility>

namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

using P = PresetPackRules;

// A switch and the controls it hides when clear.
const std::vector<std::pair<std::size_t, std::vector<int>>>& switchTable()
{
    // Ids under one switch hide together: with 57 clear, the label, the list and the edit all go.
    // ID_PROCESSING is left out because it depends on four switches, which hiddenControls tests
    // itself.
    static const std::vector<std::pair<std::size_t, std::vector<int>>> table = {
        {53, {P::ID_EMAIL_LABEL, P::ID_EMAIL}},
        {54, {P::ID_COLOUR_LABEL, P::ID_COLOUR}},
        {55, {P::ID_DUPLEX}},
        {56, {P::ID_NO_GROUP}},
        {58, {P::ID_PROFILE_LABEL, P::ID_PROFILE}},
        {57, {P::ID_DEP_LABEL, P::ID_DEP_LIST, P::ID_DEP_EDIT}},
        {60, {P::ID_PRIORITY}},
        {61, {P::ID_TITLE_LABEL, P::ID_TITLE}},
        {62, {P::ID_NO_POPUP}},
        {63, {P::ID_SILENT_EXTRACT}},
        {64, {P::ID_SILENT_SEND}},
        {67, {P::ID_DELAY_GROUP, P::ID_DELAY_SUBMIT, P::ID_DELAY_OPTIONS}},
        {68, {P::ID_ATTACHMENTS}},
        {69, {P::ID_LOCK}},
        {70, {P::ID_CONFIRM}},
        {71, {P::ID_ORIENTATION_LABEL, P::ID_ORIENTATION}},
        {72, {P::ID_JSON_LABEL, P::ID_JSON}},
    };
    return table;
}

} // namespace

const QStringList& PresetPackRules::colours()
{
    // The position of a text is the number kept in the preset: "First Page Colour" is stored as 2.
    // Reordering or inserting items would change what stored presets mean.
    static const QStringList items = {
        QStringLiteral("Black & White"),
        QStringLiteral("Full Colour"),
        QStringLiteral("First Page Colour"),
        QStringLiteral("First Page Colour with Colour Attachments"),
        QStringLiteral("Black & White with Colour Attachments"),
        QStringLiteral("Full Colour with Black & White Attachments"),
        QStringLiteral("Black & White with First Page Colour Attachments"),
        QStringLiteral("Full Colour with First Page Colour Attachments"),
        QStringLiteral("First Page Colour with First Page Colour Attachments"),
    };
    return items;
}

const QStringList& PresetPackRules::orientations()
{
    // Positions are stored here too, so "Landscape" is 2 and the order must not change.
    static const QStringList items = {QStringLiteral("None"), QStringLiteral("Portrait"), QStringLiteral("Landscape")};
    return items;
}

PresetPackRules::PresetPackRules(const Cfg::PackPreset& preset, bool clone, NameTaken nameTaken)
    : preset_(preset), nameTaken_(std::move(nameTaken))
{
    // A clone opens without a name, which apply refuses until the user enters one.
    if (!clone)
        opening_.name = fromUtf8(preset.name());
    opening_.email = fromUtf8(preset.userEmailOverride());
    const int colour = preset.colorModel();
    // A stored number without an item opens as no choice: with nine texts, 0 to 8 are kept and 9
    // becomes -1.
    opening_.colour = colour >= 0 && colour < colours().size() ? colour : -1;
    opening_.duplex = preset.duplex();
    opening_.noGroup = preset.noGroup();
    opening_.profile = fromUtf8(preset.profile());
    opening_.priority = preset.priorityDelivery();
    opening_.title = fromUtf8(preset.title());
    const Cfg::ProcessModeClient client = preset.processModeClient();
    // The fourth check is not among the client flags; it comes from the process mode read next.
    opening_.processing = {(client & Cfg::PROC_MODE_CLIENT_NO_POPUP) != 0,
                           (client & Cfg::PROC_MODE_CLIENT_SILENT_EXTRACT) != 0,
                           (client & Cfg::PROC_MODE_CLIENT_SILENT_SEND) != 0, false};
    // Delayed submission implies the three other checks, so all are ticked whatever the client
    // flags say. This keeps the opening form a valid chain.
    if (preset.processMode() & Cfg::PROC_MODE_DELAY_SUBMIT)
        opening_.processing = {true, true, true, true};
    opening_.lock = preset.lockPackUI();
    opening_.confirm = preset.confirmReceipt();
    const int orientation = preset.orientationForced();
    opening_.orientation = orientation >= 0 && orientation < orientations().size() ? orientation : -1;
    opening_.json = additionalText(preset.jAdditional());
}

std::vector<int> PresetPackRules::hiddenControls(const Cfg::ShowCtrls* switches)
{
    // Without a switch set, every switch counts as clear and all controls of the table are hidden.
    const auto on = [switches](std::size_t bit) { return switches && switches->test(bit); };
    std::vector<int> hidden;
    for (const auto& [bit, ids] : switchTable())
        if (!on(bit))
            hidden.insert(hidden.end(), ids.begin(), ids.end());
    // Hidden only when none of the four switches is on; 63 alone is enough to keep it.
    if (!on(67) && !on(62) && !on(63) && !on(64))
        hidden.push_back(ID_PROCESSING);
    return hidden;
}

// Ticking a box ticks those before it and clearing one clears those after it, so the result has no
// gaps if the input had none. With all four ticked, clearing SilentExtract leaves just noPopup;
// ticking DelaySubmit on an empty set ticks all four.
PresetPackRules::Processing PresetPackRules::chain(Processing p, Box box, bool checked)
{
    switch (box) {
    case Box::NoPopup:
        p.noPopup = checked;
        if (!checked)
            p.silentExtract = p.silentSend = p.delaySubmit = false;
        break;
    case Box::SilentExtract:
        p.silentExtract = checked;
        if (checked)
            p.noPopup = true;
        else
            p.silentSend = p.delaySubmit = false;
        break;
    case Box::SilentSend:
        p.silentSend = checked;
        if (checked)
            p.noPopup = p.silentExtract = true;
        else
            p.delaySubmit = false;
        break;
    case Box::DelaySubmit:
        p.delaySubmit = checked;
        if (checked)
            p.noPopup = p.silentExtract = p.silentSend = true;
        break;
    }
    return p;
}

QString PresetPackRules::additionalText(const json::Value& additional)
{
    // A null value gives empty text as well, which apply turns back into null.
    if (!additional.isObject())
        return {};
    std::ostringstream out;
    out << json::setOStreamIdent(4) << additional.asObject();
    QString text = fromUtf8(out.str());
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

PresetPackRules::Refusal PresetPackRules::apply(const Form& form, const std::string& department)
{
    // Case is ignored, so "Global" is refused too.
    if (form.name.compare(QStringLiteral("GLOBAL"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("The name \"GLOBAL\" is reserved. Please choose different name.")};
    // Presets are merged by name: a second unnamed one would swallow the first.
    if (form.name.trimmed().isEmpty())
        return {QStringLiteral("Please enter valid name")};
    const std::string name = form.name.toStdString();
    // Only a changed name is looked up, so a preset saved under its own name does not clash with
    // itself. An empty nameTaken_ skips the lookup.
    if (name != preset_.name()) {
        if (nameTaken_ && nameTaken_(name))
            return {QStringLiteral("Mailing preset with this name already exists. Please choose different name.")};
        preset_.deleteLastUsed();
        preset_.setName(name);
    }
    // From here on values go straight into the working copy, so a refusal of the JSON below leaves
    // these settings, and a new name, stored there.
    preset_.setTitle(form.title.toStdString());
    preset_.setUserEmailOverride(form.email.toStdString());
    preset_.setColourMode(static_cast<Cfg::PackColorModel>(form.colour));
    preset_.setDuplex(form.duplex);
    preset_.setNoGroup(form.noGroup);
    preset_.setDepartment(department);
    preset_.setProfile(form.profile.toStdString());
    preset_.setLockPackUI(form.lock);
    preset_.setConfirmReceipt(form.confirm);
    preset_.setPriorityDelivery(form.priority);
    preset_.setOrientationForced(static_cast<Cfg::PackForcedOrientation>(form.orientation));

    if (form.json.trimmed().isEmpty()) {
        preset_.setAdditional(json::Value());
    } else {
        const QString prefix = QStringLiteral("Invalid JSON format for the additional options.\n");
        json::Object options;
        try {
            // Text that does not parse ends in an exception, whose message is shown after the
            // prefix.
            options = json::strToObject(form.json.toStdString());
        } catch (const std::exception& e) {
            return {prefix + fromUtf8(e.what())};
        }
        // Written after the preset's own members, such a key would rename or erase the
        // preset where the service merges presets by name.
        for (const auto& [key, value] : options)
            if (Cfg::PackPreset::isSettingKey(key))
                return {prefix + u'"' + QString::fromUtf8(key) + QStringLiteral("\" is a mailing preset setting")};
        // "{}" is stored as null, just like blank text.
        preset_.setAdditional(options.empty() ? json::Value() : json::Value(std::move(options)));
    }

    const Processing& p = form.processing;
    // Tested from the last check back, since a later one implies the earlier: silentSend alone
    // decides for 19. Each value contains the one before: 16, 16 + 1, 17 + 2.
    preset_.setProcessModeClient(p.silentSend      ? 19u
                                 : p.silentExtract ? 17u
                                 : p.noPopup       ? 16u
                                                   : 0u);
    // A delayed form from chain has silentSend ticked as well, so 9 goes together with client mode
    // 19.
    preset_.setProcessMode(p.delaySubmit ? 9u : 3u);
    return {};
}
