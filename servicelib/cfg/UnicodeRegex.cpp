/*
 * Compiles UTF-8 patterns with Boost.Regex and ICU into shared constant objects and looks up group
 * names in them.
 */
#include "servicelib/cfg/UnicodeRegex.h"

namespace Cfg {

UnicodeRegexPtr compileUnicodeRegex(const std::string& utf8, bool ignoreCase)
{
    boost::regex_constants::syntax_option_type flags = boost::regex_constants::perl;
    if (ignoreCase)
        flags |= boost::regex_constants::icase;
    return std::make_shared<const UnicodeRegex>(UnicodeRegex{boost::make_u32regex(utf8, flags)});
}

bool hasNamedGroup(const boost::u32regex& re, const std::string& name)
{
    const auto subs = re.get_named_subs();
    // get_id gives -1 for an unknown name; the pointer is null for an expression that was never
    // compiled.
    return subs && subs->get_id(name.data(), name.data() + name.size()) >= 0;
}

} // namespace Cfg
