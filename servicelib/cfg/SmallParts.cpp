/*
 * Holds the JSON names and the default tables of the small parts, and builds the parts from them.
 * A constructor that reads JSON first hands its table to Part and then calls deserialize in its
 * body, so the fields exist before the JSON is applied. The entries of a table must stay in the
 * order of the part's index enum, because a field is looked up by that index.
 */
#include "servicelib/cfg/SmallParts.h"

namespace Cfg {

const std::string Reg::PART_NAME = "reg";
const RegFields Reg::FLDS_INIT{initSingle<std::string>("email")};

Reg::Reg(const json::Value& partObj, bool keepInherited) : Part(keepInherited, FLDS_INIT)
{
    deserialize(partObj);
}

Reg::Reg(const std::string& email) : Part(false, FLDS_INIT)
{
    // The false marks the e-mail as the node's own, which isRegistered() requires.
    field<RegFieldIdxs::EMAIL>().value = Value<std::string>{email, false};
}

bool Reg::isRegistered() const
{
    const auto& email = field<RegFieldIdxs::EMAIL>().value;
    // A merged e-mail fails the first test, an own but empty one the second.
    return !email.inherited && !email.value.empty();
}

const std::string Inet::PART_NAME = "inet";
// The hour fields start at 0; DEF_STATUS_UPDATE_HOURS is not applied here.
const InetFields Inet::FLDS_INIT{
    initSingle<std::string>("live_help_url"),
    initSingle<std::string>("help_url"),
    initSingle<std::string>("contact_url"),
    initSingle<int>("status_update_hours", 0),
    initSingle<int>("submitted_alarm_hours", 0),
    initSingle<int>("lodged_alarm_hours", 0),
    initSingle<std::string>("wizard_image"),
};

Inet::Inet(const json::Value& partObj, bool keepInherited) : Part(keepInherited, FLDS_INIT)
{
    deserialize(partObj);
}

const std::string PO::PART_NAME = "po";
const POFields PO::FLDS_INIT{initSingle<std::string>("code"), initSingle<long long>("expiry", 0)};

PO::PO(const json::Value& partObj, bool keepInherited) : Part(keepInherited, FLDS_INIT)
{
    deserialize(partObj);
}

const std::string Departments::PART_NAME = "deps";
const DepFields Departments::FLDS_INIT{
    initSingle<std::vector<Department>>("vals"),
    initSingle<bool>("list_mode", false),
    initSingle<std::string>("regex"),
    initSingle<std::string>("alert"),
};

Departments::Departments(const json::Value& partObj, bool keepInherited) : Part(keepInherited, FLDS_INIT)
{
    deserialize(partObj);
}

bool Departments::empty() const
{
    // The first value is the wrapper with the inherited flag, the second the vector inside it.
    return field<DepFieldIdxs::VALS>().value.value.empty();
}

const std::string Profiles::PART_NAME = "profiles";
const ProfFields Profiles::FLDS_INIT{initList<Profile>("vals")};

Profiles::Profiles(const json::Value& partObj, bool keepInherited) : Part(keepInherited, FLDS_INIT)
{
    deserialize(partObj);
}

bool Profiles::empty() const
{
    // A list field has no wrapper around the whole list, hence one value less than in
    // Departments::empty().
    return field<ProfFieldIdxs::VALS>().value.empty();
}

} // namespace Cfg
