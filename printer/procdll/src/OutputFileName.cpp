/*
 * Builds the path of a raw job's output file from a folder, a name template, the document name and
 * a counter. outputFilePath has expandNameTemplate walk the template from left to right, copying
 * plain text and handing placeholders to documentPart or counterPart, then joins folder and name.
 * No state is kept between calls and the disk is not touched. With folder "/out", template
 * "#D0#-#I3#.prn", document "a/b" and counter 7 the path is "/out/a_b-007.prn".
 */
#include "OutputFileName.h"

#include "printer/platform/WideText.h"

#include <limits>

namespace vlprn {

namespace {

bool unfitForFileName(char16_t c)
{
    return c < 0x20 || c == 0x7F || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos;
}

// A signed decimal number; nothing when it does not fit 32 bits or holds other characters.
std::optional<std::int64_t> parseNumber(std::u16string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        text.remove_prefix(1);
    }
    // Text without digits leaves this 0, so "#D#" means the same as "#D0#".
    std::int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        // The sign is applied last, which is why -2147483648 is refused too.
        if (value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
    }
    return negative ? -value : value;
}

// Widths count UTF-16 units. For the name "Letter", n = 3 gives "ter", -3 gives "Let", and 8 or -8
// gives "__Letter".
std::u16string documentPart(std::u16string_view name, std::int64_t n)
{
    const auto width = static_cast<std::size_t>(n < 0 ? -n : n);
    std::u16string part;
    if (n == 0)
        part = name;
    else if (name.size() < width)
        part = std::u16string(width - name.size(), u'_') + std::u16string(name);
    else if (n > 0)
        part = name.substr(name.size() - width);
    else
        part = name.substr(0, width);
    for (auto& c : part)
        if (unfitForFileName(c))
            c = u'_';
    return part;
}

// Counter 42 with n = 4 gives "0042"; counter 12345 with n = 3 gives "345", so a narrow field
// repeats once the counter outgrows it.
std::u16string counterPart(std::uint32_t counter, std::int64_t n)
{
    const std::u16string digits = prn::toUtf16(std::to_string(counter));
    if (n <= 0)
        return digits;
    const auto width = static_cast<std::size_t>(n);
    if (digits.size() < width)
        return std::u16string(width - digits.size(), u'0') + digits;
    return digits.substr(digits.size() - width);
}

} // namespace

std::optional<std::u16string> expandNameTemplate(std::u16string_view nameTemplate, std::u16string_view documentName,
                                                 std::uint32_t counter)
{
    if (nameTemplate.empty())
        return std::nullopt;
    std::u16string out;
    std::size_t i = 0;
    while (i < nameTemplate.size()) {
        const char16_t c = nameTemplate[i];
        if (c != u'#') {
            out += c;
            ++i;
            continue;
        }
        // Must come before the search for a closing '#', or "##" would be taken for an empty
        // placeholder and vanish.
        if (i + 1 < nameTemplate.size() && nameTemplate[i + 1] == u'#') {
            out += u'#';
            i += 2;
            continue;
        }
        // Without a closing '#' the rest of the template is the body, so a final "#I3" works like
        // "#I3#".
        const auto close = nameTemplate.find(u'#', i + 1);
        const auto body = nameTemplate.substr(i + 1, close == std::u16string_view::npos ? std::u16string_view::npos
                                                                                         : close - i - 1);
        const char16_t kind = body.empty() ? 0 : body[0];
        if (kind == u'D' || kind == u'I') {
            auto n = parseNumber(body.substr(1));
            // A fill wider than any file name can hold would only cost memory.
            if (!n || *n > static_cast<std::int64_t>(MAX_OUTPUT_NAME_BYTES)
                || *n < -static_cast<std::int64_t>(MAX_OUTPUT_NAME_BYTES))
                return std::nullopt;
            out += kind == u'D' ? documentPart(documentName, *n) : counterPart(counter, *n);
        }
        // A name this long would fail the byte limit below anyway; stopping here keeps a template
        // of many wide placeholders from growing it further.
        if (out.size() > 4 * MAX_OUTPUT_NAME_BYTES)
            return std::nullopt;
        if (close == std::u16string_view::npos)
            break;
        i = close + 1;
    }
    if (out.empty() || prn::toUtf8(out).size() > MAX_OUTPUT_NAME_BYTES)
        return std::nullopt;
    return out;
}

std::optional<std::u16string> outputFilePath(std::u16string_view folder, std::u16string_view nameTemplate,
                                             std::u16string_view documentName, std::uint32_t counter)
{
    if (folder.empty())
        return std::nullopt;
    auto name = expandNameTemplate(nameTemplate, documentName, counter);
    if (!name)
        return std::nullopt;
    std::u16string path(folder);
    if (path.back() != u'/' && path.back() != u'\\')
        path += u'/';
    return path + *name;
}

} // namespace vlprn
