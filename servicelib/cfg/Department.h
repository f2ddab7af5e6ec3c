#pragma once

#include "servicelib/cfg/CfgJsonForm.h"
#include "shared/foundation/Json.h"

#include <string>
#include <vector>

namespace Cfg {

// A department a mailing can name. JSON: the plain name when the description is empty,
// otherwise {"name": name, "descrip": description}.
class Department {
public:
    Department() = default;
    Department(std::string name, std::string description)
        : name_(std::move(name)), description_(std::move(description))
    {
    }
    // An object needs a string "name" ("descrip" is optional); any other value must be
    // the name as a string. Throws json::Exc otherwise.
    explicit Department(const json::Value& value);

    json::Value serialize() const;

    const std::string& name() const noexcept { return name_; }
    const std::string& description() const noexcept { return description_; }
    void changeName(std::string name) { name_ = std::move(name); }
    // How a list shows the department: "name = description", or the name alone.
    std::string valForUI() const;

    bool operator==(const Department&) const = default;

private:
    std::string name_;
    std::string description_;
};

// The department list of the "deps" part is one value with one inheritance flag. An
// empty handle (a wrapper without "v") reads as the empty list.
template <>
struct JsonForm<std::vector<Department>> {
    static json::Value write(const std::vector<Department>& v);
    static std::vector<Department> read(const json::Value& j);
};

} // namespace Cfg
