#pragma once

#include "servicelib/cfg/CfgPart.h"
#include "servicelib/cfg/Department.h"
#include "servicelib/cfg/Profile.h"

#include <string>
#include <tuple>
#include <vector>

// The small configuration parts: the registration e-mail ("reg"), the internet links
// and status intervals ("inet"), the purchase order ("po"), the departments a mailing
// can name ("deps") and the profiles it can carry ("profiles"). Each follows the generic
// rules of Cfg::Part; every field of their FLDS_INIT tables is inherited with its
// default and no link.
namespace Cfg {

enum class RegFieldIdxs : std::size_t { EMAIL };
using RegFields = std::tuple<SingleField<std::string>>;

class Reg : public Part<RegFieldIdxs, RegFields> {
public:
    static const std::string PART_NAME; // "reg"
    static const RegFields FLDS_INIT;

    Reg(const json::Value& partObj, bool keepInherited);
    // A part that sets the e-mail (own).
    explicit Reg(const std::string& email);

    // The node itself is registered: it sets a non-empty e-mail. An e-mail merged in
    // from an ancestor does not count.
    bool isRegistered() const;
};

enum class InetFieldIdxs : std::size_t {
    LIVE_HELP_URL,
    HELP_URL,
    CONTACT_URL,
    STATUS_UPDATE_HOURS,
    SUBMITTED_ALARM_HOURS,
    LODGED_ALARM_HOURS,
    WIZARD_IMAGE,
};
using InetFields = std::tuple<SingleField<std::string>, SingleField<std::string>, SingleField<std::string>,
                              SingleField<int>, SingleField<int>, SingleField<int>, SingleField<std::string>>;

class Inet : public Part<InetFieldIdxs, InetFields> {
public:
    static const std::string PART_NAME; // "inet"
    static const InetFields FLDS_INIT;
    // Hours between status updates when no node sets status_update_hours.
    static constexpr int DEF_STATUS_UPDATE_HOURS = 2;

    Inet(const json::Value& partObj, bool keepInherited);
};

enum class POFieldIdxs : std::size_t { CODE, EXPIRY };
// expiry: seconds since 1970-01-01 00:00 UTC until which the code is valid.
using POFields = std::tuple<SingleField<std::string>, SingleField<long long>>;

class PO : public Part<POFieldIdxs, POFields> {
public:
    static const std::string PART_NAME; // "po"
    static const POFields FLDS_INIT;

    PO(const json::Value& partObj, bool keepInherited);
};

enum class DepFieldIdxs : std::size_t { VALS, LIST_MODE, REGEX, ALERT };
// vals is one value (one flag for the whole list); list_mode true: a department is
// chosen from vals, false: typed as free text.
using DepFields = std::tuple<SingleField<std::vector<Department>>, SingleField<bool>, SingleField<std::string>,
                             SingleField<std::string>>;

class Departments : public Part<DepFieldIdxs, DepFields> {
public:
    static const std::string PART_NAME; // "deps"
    static const DepFields FLDS_INIT;

    Departments(const json::Value& partObj, bool keepInherited);

    // No department in the list, own or inherited.
    bool empty() const;
};

enum class ProfFieldIdxs : std::size_t { VALS };
using ProfFields = std::tuple<ListField<Profile>>;

class Profiles : public Part<ProfFieldIdxs, ProfFields> {
public:
    static const std::string PART_NAME; // "profiles"
    static const ProfFields FLDS_INIT;

    Profiles(const json::Value& partObj, bool keepInherited);

    bool empty() const;
};

} // namespace Cfg
