/*
 * Converts departments between JSON and memory and builds their display text. The list functions
 * hand each element to the single-department code, so one array may mix both shapes, bare names
 * and objects.
 */
#include "servicelib/cfg/Department.h"

namespace Cfg {

Department::Department(const json::Value& value)
{
    if (value.isObject()) {
        const json::Object& obj = value.asObject();
        name_ = obj["name"].asString();
        description_ = obj["descrip"].asStringSafe();
    } else {
        name_ = value.asString();
    }
}

json::Value Department::serialize() const
{
    // The description alone decides the shape, so an object read with an empty "descrip" goes back
    // out as the bare name.
    if (description_.empty())
        return json::Value(name_);
    return json::Object{{"name", name_}, {"descrip", description_}};
}

std::string Department::valForUI() const
{
    if (description_.empty())
        return name_;
    return name_ + " = " + description_;
}

json::Value JsonForm<std::vector<Department>>::write(const std::vector<Department>& v)
{
    json::Array out;
    for (const Department& d : v)
        out.push_back(d.serialize());
    return out;
}

std::vector<Department> JsonForm<std::vector<Department>>::read(const json::Value& j)
{
    std::vector<Department> out;
    if (j.isEmpty())
        return out;
    const json::Array& items = j.asArray();
    out.reserve(items.size());
    for (const json::Value& item : items)
        out.emplace_back(item);
    return out;
}

} // namespace Cfg
