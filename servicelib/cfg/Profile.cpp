/*
 * Converts a profile between its two strings and a JSON object, leaving an empty description out
 * when writing.
 */
#include "servicelib/cfg/Profile.h"

namespace Cfg {

Profile::Profile(const json::Object& obj) : name_(obj["name"].asString()), descr_(obj["descrip"].asStringSafe()) {}

json::Object Profile::serialize() const
{
    json::Object out{{"name", name_}};
    if (!descr_.empty())
        out.setAt("descrip", descr_);
    return out;
}

} // namespace Cfg
