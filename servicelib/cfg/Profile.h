#pragma once

#include "servicelib/cfg/CfgJsonForm.h"
#include "shared/foundation/Json.h"

#include <string>

namespace Cfg {

// A profile a mailing can carry. JSON: always an object {"name": name}, with
// "descrip": description added when the description is not empty.
class Profile {
public:
    Profile() = default;
    Profile(std::string name, std::string description) : name_(std::move(name)), descr_(std::move(description)) {}
    // Needs a string "name" (json::Exc otherwise); "descrip" is optional.
    explicit Profile(const json::Object& obj);

    json::Object serialize() const;

    const std::string& name() const noexcept { return name_; }
    const std::string& descr() const noexcept { return descr_; }

    bool operator==(const Profile&) const = default;

private:
    std::string name_;
    std::string descr_;
};

// A profile list element must be an object.
template <>
struct JsonForm<Profile> {
    static json::Value write(const Profile& v) { return v.serialize(); }
    static Profile read(const json::Value& j) { return Profile(j.asObject()); }
};

} // namespace Cfg
