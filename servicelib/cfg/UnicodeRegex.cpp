#include "servicelib/cfg/UnicodeRegex.h"

#include <vector>

namespace Cfg {

UnicodeRegexPtr compileUnicodeRegex(const std::string& utf8, bool ignoreCase)
{
    boost::regex_constants::syntax_option_type flags = boost::regex_constants::perl;
    if (ignoreCase)
        flags |= boost::regex_constants::icase;
    // The code points go to the library in a buffer of our own with one readable zero
    // behind the end: the library's parser reads one code point past the end of a
    // pattern that stops inside a set range ("[0-)"), which from a buffer of its own
    // would be a read beyond the allocation. The library copies the pattern it keeps.
    using Utf8ToUtf32 = boost::u8_to_u32_iterator<std::string::const_iterator, UChar32>;
    std::vector<UChar32> codePoints(Utf8ToUtf32(utf8.begin(), utf8.begin(), utf8.end()),
                                    Utf8ToUtf32(utf8.end(), utf8.begin(), utf8.end()));
    const std::size_t count = codePoints.size();
    codePoints.push_back(0);
    // Const pointers pick the constructor that parses the buffer in place (an iterator
    // pair would be copied into the library's own buffer first).
    const UChar32* const first = codePoints.data();
    return std::make_shared<const UnicodeRegex>(UnicodeRegex{boost::u32regex(first, first + count, flags)});
}

bool hasNamedGroup(const boost::u32regex& re, const std::string& name)
{
    const auto subs = re.get_named_subs();
    return subs && subs->get_id(name.data(), name.data() + name.size()) >= 0;
}

} // namespace Cfg
