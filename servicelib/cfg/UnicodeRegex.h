#pragma once

#include <boost/regex/icu.hpp>

#include <memory>
#include <string>

// The compiled form of the configuration's regular expressions: Perl syntax over
// Unicode code points, compiled from UTF-8 text. Kept out of the public headers so that
// their users do not pull in ICU; the owners hold it through a shared pointer.
namespace Cfg {

struct UnicodeRegex {
    boost::u32regex re;
};

using UnicodeRegexPtr = std::shared_ptr<const UnicodeRegex>;

// Compiles with the library's default (Perl) options, case-insensitive when asked.
// Throws the library's error (a std::runtime_error) on a syntax error and
// std::out_of_range on text that is not UTF-8.
UnicodeRegexPtr compileUnicodeRegex(const std::string& utf8, bool ignoreCase = false);

// True when the expression has a group of that name.
bool hasNamedGroup(const boost::u32regex& re, const std::string& name);

} // namespace Cfg
