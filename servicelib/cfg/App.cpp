/*
 * Holds the field table of the "app" part and turns its stored db_name and db_host into a usable
 * database name and address. An object starts from the shared table, and linkFields then ties its
 * two deviation fields together, which has to happen again after each copy, move or assignment.
 * The database name goes through dbNameType, which accepts both the stored markers and the texts
 * shown by the form. getDBName and restoreDBNameFromUI both rely on that one classification.
 */
#include "servicelib/cfg/App.h"

#include <string_view>

namespace Cfg {

namespace {

const std::string kUseUserName;
const std::string kUseParentName = "*";
const std::string kUseUserNameUi = "Use User Node Name";
const std::string kUseParentNameUi = "Use Parent Node Name";
const std::string kEmpty;

} // namespace

const std::string App::PART_NAME = "app";
const char* const App::MARKER_FIELD_NAME = "m";
const std::string App::DEFAULT_DB_PORT = "45678";
// These references bind to the strings defined above in the same source file, which are therefore
// constructed first.
const std::string& App::DBNAME_USE_USER_NAME = kUseUserName;
const std::string& App::DBNAME_USE_PARENT_NAME = kUseParentName;
const std::string& App::DBNAME_USE_USER_NAME_UI = kUseUserNameUi;
const std::string& App::DBNAME_USE_PARENT_NAME_UI = kUseParentNameUi;

// The links of the pair are set per object (linkFields); the table holds none.
const AppFields App::FLDS_INIT{
    initSingle<ShowCtrls>("show_ctrls"),
    initSingle<PriorityDelivery>("priority_delivery", PriorityDelivery::DISABLED),
    initSingle<std::string>("db_name"),
    initSingle<std::string>("db_host"),
    initSingle<bool>("no_reg", false),
    initSingle<Rect>("print_area"),
    initSingle<std::string>("descr"),
    initSingle<std::string>("dep_alias"),
    initSingle<std::string>("ou_env_var"),
    initSingle<bool>("edit_fields", false),
    initSingle<bool>("auto_save_preset", false),
    initSingle<int>("max_letter_sheets", 0),
    initSingle<bool>("enfoce_dep", false),
    initSingle<bool>("enforce_po", false),
    initSingle<bool>("enforce_profile", false),
    initSingle<bool, Value<Deviation>>("loose_letter_deviation", false),
    initSingle<Deviation, Value<bool>>("letter_deviation", Deviation::STRICT),
    initSingle<int>("retention_days", 0),
    initSingle<bool>("clean_all", false),
    initSingle<int>("debug_view", 0),
    initSingle<std::string>("notes"),
    initSingle<int>("m", 0),
};

App::App() : Part(false, FLDS_INIT)
{
    linkFields();
    // The false marks the 0 as the node's own value rather than an inherited one.
    field<AppFieldIdxs::MARKER>().value = Value<int>{0, false};
}

App::App(const json::Value& partObj, bool keepInherited) : Part(keepInherited, FLDS_INIT)
{
    // Linking comes before deserialize, so the pair is already tied together while the JSON is
    // read.
    linkFields();
    deserialize(partObj);
}

App::App(const App& other) : Part(other)
{
    // A link is an address inside one object. A copy has to point at its own fields, since a link
    // carried over would refer to the source object.
    linkFields();
}

App::App(App&& other) noexcept : Part(std::move(other))
{
    linkFields();
}

App& App::operator=(const App& other)
{
    Part::operator=(other);
    linkFields();
    return *this;
}

App& App::operator=(App&& other) noexcept
{
    Part::operator=(std::move(other));
    linkFields();
    return *this;
}

// Each field of the pair gets the address of the other's value. The addresses hold only while this
// object stays where it is.
void App::linkFields()
{
    auto& loose = field<AppFieldIdxs::LOOSE_LETTER_DEVIATION>();
    auto& deviation = field<AppFieldIdxs::LETTER_DEVIATION>();
    loose.link = &deviation.value;
    deviation.link = &loose.value;
}

std::string App::getDescription() const
{
    const auto& descr = field<AppFieldIdxs::DESCR>().value;
    return descr.inherited ? std::string() : descr.value;
}

const std::string& App::notes() const
{
    const auto& notes = field<AppFieldIdxs::NOTES>().value;
    // Both branches yield an lvalue, so no temporary is created and the returned reference stays
    // valid: it names either a static string or this part's own field.
    return notes.inherited ? kEmpty : notes.value;
}

App::DBNameType App::dbNameType() const
{
    const std::string& name = field<AppFieldIdxs::DB_NAME>().value.value;
    // The form's text is matched as a prefix, so "Use User Node Name (joe)" also counts. The
    // inherited flag is not consulted: an inherited name is classified like an own one.
    if (name.empty() || name.starts_with(kUseUserNameUi))
        return USER_NODE_NAME;
    // The stored marker must match whole: "*" means the parent, while "*x" is an explicit name.
    if (name == kUseParentName || name.starts_with(kUseParentNameUi))
        return PARENT_NODE_NAME;
    return EXPLICIT_NAME;
}

std::string App::getDBName(const Id& id, bool useAccountName) const
{
    if (useAccountName)
        return id.accountName();
    switch (dbNameType()) {
    case USER_NODE_NAME:
        return id.userName();
    case PARENT_NODE_NAME:
        // Token 1 is the direct parent: u=joe/o=sales/a=acme gives "sales", and u=joe/ gives an
        // empty name.
        return Id::parseToken(id.token(1)).second;
    case EXPLICIT_NAME:
        break;
    }
    return field<AppFieldIdxs::DB_NAME>().value.value;
}

Ipc::HostPort App::getDBHostPort(const std::string& hostName, bool useHostName) const
{
    const std::string& dbHost = field<AppFieldIdxs::DB_HOST>().value.value;
    if (dbHost.empty() || useHostName)
        return Ipc::HostPort(hostName, DEFAULT_DB_PORT);
    return Ipc::HostPort(dbHost, true, DEFAULT_DB_PORT.c_str());
}

void App::restoreDBNameFromUI()
{
    // The reference writes straight into the field. A name already in stored form maps to itself,
    // so a repeated call changes nothing.
    std::string& name = field<AppFieldIdxs::DB_NAME>().value.value;
    switch (dbNameType()) {
    case USER_NODE_NAME:
        name = kUseUserName;
        break;
    case PARENT_NODE_NAME:
        name = kUseParentName;
        break;
    case EXPLICIT_NAME:
        break;
    }
}

bool App::fixDBName(std::string& name)
{
    static constexpr std::string_view kForbidden = "\\/:*?|\"><";
    bool replaced = false;
    for (char& c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as control
        // characters; the cast keeps UTF-8 text intact.
        const bool control = static_cast<unsigned char>(c) < 0x20;
        if (control || kForbidden.find(c) != std::string_view::npos) {
            c = '_';
            replaced = true;
        }
    }
    return replaced;
}

} // namespace Cfg
