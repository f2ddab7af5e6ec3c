#pragma once

#include "servicelib/cfg/CfgId.h"
#include "servicelib/cfg/CfgPart.h"
#include "servicelib/cfg/Geometry.h"
#include "servicelib/cfg/ShowCtrls.h"
#include "shared/ipc/HostPort.h"

#include <cstdint>
#include <string>
#include <tuple>

namespace Cfg {

// How urgent mail is offered, in the order of the form's list.
enum class PriorityDelivery : std::int32_t {
    DISABLED = 0,
    ENABLED_DEFAULT_PRIORITY = 1,
    ENABLED_DEFAULT_REGULAR = 2,
    ALWAYS_PRIORITY = 3,
    ALWAYS_REGULAR = 4,
};

// How closely a letter must match its expected shape, in the order of the form's list.
enum class Deviation : std::int32_t {
    STRICT = 0,
    LOOSE = 1,
    EXACT = 2,
};

enum class AppFieldIdxs : std::size_t {
    SHOW_CTRLS,
    PRIORITY_DELIVERY,
    DB_NAME,
    DB_HOST,
    NO_REG,
    PRINT_AREA,
    DESCR,
    DEP_ALIAS,
    OU_ENV_VAR,
    EDIT_FIELDS,
    AUTO_SAVE_PRESET,
    MAX_LETTER_SHEETS,
    ENFORCE_DEP,
    ENFORCE_PO,
    ENFORCE_PROFILE,
    LOOSE_LETTER_DEVIATION,
    LETTER_DEVIATION,
    RETENTION_DAYS,
    CLEAN_ALL,
    DEBUG_VIEW,
    NOTES,
    MARKER,
};

using AppFields = std::tuple<
    SingleField<ShowCtrls>,
    SingleField<PriorityDelivery>,
    SingleField<std::string>,
    SingleField<std::string>,
    SingleField<bool>,
    SingleField<Rect>,
    SingleField<std::string>,
    SingleField<std::string>,
    SingleField<std::string>,
    SingleField<bool>,
    SingleField<bool>,
    SingleField<int>,
    SingleField<bool>,
    SingleField<bool>,
    SingleField<bool>,
    SingleField<bool, Value<Deviation>>,
    SingleField<Deviation, Value<bool>>,
    SingleField<int>,
    SingleField<bool>,
    SingleField<int>,
    SingleField<std::string>,
    SingleField<int>>;

// The "app" part: a node's application settings (shown controls, delivery and letter
// policies, the mailing database's name and host, enforcement switches, retention and
// free texts). loose_letter_deviation and letter_deviation are linked: a node sets both
// or neither. The marker "m" is set by a default-built part, so a part made to be
// stored is never empty.
class App : public Part<AppFieldIdxs, AppFields> {
public:
    // What db_name says about the database name of a node.
    enum DBNameType { EXPLICIT_NAME = 0, USER_NODE_NAME = 1, PARENT_NODE_NAME = 2 };

    static const std::string PART_NAME;         // "app"
    static const AppFields FLDS_INIT;
    static const char* const MARKER_FIELD_NAME; // "m"
    // The port of the database server when db_host names none.
    static const std::string DEFAULT_DB_PORT;   // "45678"

    static const std::string& DBNAME_USE_USER_NAME;      // "": the user node's name
    static const std::string& DBNAME_USE_PARENT_NAME;    // "*": the parent node's name
    static const std::string& DBNAME_USE_USER_NAME_UI;   // how the form shows ""
    static const std::string& DBNAME_USE_PARENT_NAME_UI; // how the form shows "*"

    // Sets nothing but the marker (own, 0): serialises to {"m": 0}.
    App();
    App(const json::Value& partObj, bool keepInherited);
    App(const App& other);
    App(App&& other) noexcept;
    App& operator=(const App& other);
    App& operator=(App&& other) noexcept;
    ~App() = default;

    // descr when the node sets it, "" when inherited.
    std::string getDescription() const;
    // notes when the node sets it, an empty text when inherited.
    const std::string& notes() const;

    DBNameType dbNameType() const;
    // The database name of the node with the given id: the account's name when
    // useAccountName is set; otherwise db_name, the user's name or the parent's name as
    // dbNameType says. "" when the id lacks the token needed. Never throws.
    std::string getDBName(const Id& id, bool useAccountName) const;
    // The database server's address: db_host (own or inherited) read as a host with an
    // optional port, DEFAULT_DB_PORT when it names none; hostName with DEFAULT_DB_PORT
    // when db_host is empty or useHostName is set. The result type is the one
    // Ipc::SvcProxy::HostPort names.
    Ipc::HostPort getDBHostPort(const std::string& hostName, bool useHostName) const;
    // Puts back the stored value of a db_name the form filled with one of its texts;
    // the field's inherited flag stays.
    void restoreDBNameFromUI();

    // Replaces the characters a file name cannot hold (\ / : * ? | " > < and the control
    // characters 0x00-0x1F) by '_'. True when any was replaced.
    static bool fixDBName(std::string& name);

private:
    void linkFields();
};

} // namespace Cfg
