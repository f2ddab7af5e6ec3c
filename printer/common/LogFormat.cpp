/*
 * Builds a log line from a printf-style UTF-16 format and a list of typed arguments.
 * formatLogMessage walks the format once, reads each item's flags, width and precision, and passes
 * the next argument to formatText or formatNumber. The type held in the argument decides how it is
 * read, not the format's length letters, so a mismatch is converted or prints nothing instead of
 * misreading memory. No state is kept between calls.
 */
#include "LogFormat.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace vlprn {

namespace {

// Zero counts as a flag, so in "%08x" it is taken here and the width is read as 8.
bool isFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLength(char16_t c) { return c == u'h' || c == u'l' || c == u'L' || c == u'q' || c == u'j' || c == u'z' || c == u't' || c == u'I'; }

// Turns each byte into one UTF-16 unit, which is right for ASCII alone, such as the digits and
// signs of printed numbers.
std::u16string widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Numbers go through snprintf with the caller's flags and width, so they read as printf's.
std::u16string formatNumber(const std::string& spec, char conversion, const LogArg::Value& value)
{
    // snprintf keeps the result within this buffer: at most 127 characters, padding included.
    char buffer[128];
    std::string fmt = spec;
    if (conversion == 'p') {
        const void* pointer = std::holds_alternative<const void*>(value) ? std::get<const void*>(value) : nullptr;
        fmt += 'p';
        std::snprintf(buffer, sizeof buffer, fmt.c_str(), pointer);
        return widen(buffer);
    }
    const bool floating = conversion == 'f' || conversion == 'F' || conversion == 'e' || conversion == 'E' ||
                          conversion == 'g' || conversion == 'G';
    // A double comes here even for an integer conversion, and integers are turned to double for a
    // floating one. Text or a pointer under a floating conversion prints as 0.
    if (floating || std::holds_alternative<double>(value)) {
        double number = 0;
        if (auto* d = std::get_if<double>(&value))
            number = *d;
        else if (auto* s = std::get_if<long long>(&value))
            number = static_cast<double>(*s);
        else if (auto* u = std::get_if<unsigned long long>(&value))
            number = static_cast<double>(*u);
        if (floating) {
            fmt += conversion;
            std::snprintf(buffer, sizeof buffer, fmt.c_str(), number);
            return widen(buffer);
        }
        // A floating number for an integer conversion: its whole part, as a cast gives it.
        return formatNumber(spec, conversion, LogArg::Value(static_cast<long long>(number)));
    }
    // Integers travel as 64 raw bits and the conversion decides the sign: -1 prints as -1 under %d
    // but as 18446744073709551615 under %u. Text leaves the bits at 0.
    unsigned long long bits = 0;
    if (auto* s = std::get_if<long long>(&value))
        bits = static_cast<unsigned long long>(*s);
    else if (auto* u = std::get_if<unsigned long long>(&value))
        bits = *u;
    else if (auto* p = std::get_if<const void*>(&value))
        bits = reinterpret_cast<std::uintptr_t>(*p);
    if (spec == "%" && (conversion == 'd' || conversion == 'i' || conversion == 'u')) {
        // The plain decimal of nearly every line, without printf's parsing: same digits.
        const auto written = conversion == 'u' ? std::to_chars(buffer, buffer + sizeof buffer, bits)
                                               : std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(bits));
        return std::u16string(buffer, written.ptr);
    }
    // The caller's length letters were dropped while parsing, so "ll" is added here to match the
    // 64-bit argument passed to snprintf.
    fmt += "ll";
    fmt += conversion;
    if (conversion == 'd' || conversion == 'i')
        std::snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<long long>(bits));
    else
        std::snprintf(buffer, sizeof buffer, fmt.c_str(), bits);
    return widen(buffer);
}

// Precision cuts text but not numbers, and it cuts before padding: "%5.2s" with "abc" gives three
// spaces and "ab". Padding is done with spaces even if the format had a zero flag. A number under
// %s gets a conversion that suits its type.
std::u16string formatText(bool leftAlign, std::size_t width, std::size_t precision, const LogArg::Value& value)
{
    std::u16string text;
    if (auto* s = std::get_if<std::u16string_view>(&value))
        text = std::u16string(s->substr(0, precision));
    else
        text = formatNumber("%", std::holds_alternative<double>(value)      ? 'g'
                                 : std::holds_alternative<long long>(value) ? 'd'
                                                                             : 'u',
                            value);
    if (text.size() < width)
        text.insert(leftAlign ? text.end() : text.begin(), width - text.size(), u' ');
    return text;
}

} // namespace

std::u16string formatLogMessage(std::u16string_view format, std::span<const LogArg> args)
{
    std::u16string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        // A percent sign at the very end has nothing to introduce and is copied as it stands.
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        std::string spec = "%";
        std::size_t j = i + 1;
        bool leftAlign = false;
        while (j < format.size() && isFlag(format[j])) {
            leftAlign = leftAlign || format[j] == u'-';
            spec += static_cast<char>(format[j++]);
        }
        std::size_t width = 0;
        // Reading stops once the width reaches 1000, which keeps the multiplication from
        // overflowing on a long run of digits.
        while (j < format.size() && isDigit(format[j]) && width < 1000) {
            width = width * 10 + (format[j] - u'0');
            spec += static_cast<char>(format[j++]);
        }
        // npos means no precision was given and keeps the whole text. A dot without digits means
        // 0, so "%.s" prints nothing.
        std::size_t precision = std::u16string::npos;
        if (j < format.size() && format[j] == u'.') {
            spec += '.';
            ++j;
            precision = 0;
            while (j < format.size() && isDigit(format[j]) && precision < 1000) {
                precision = precision * 10 + (format[j] - u'0');
                spec += static_cast<char>(format[j++]);
            }
        }
        while (j < format.size() && isLength(format[j]))
            ++j;
        if (j >= format.size()) {
            // The format ended inside an item, so the item is copied literally from its percent
            // sign: "%-5" stays "%-5".
            out.append(format.substr(i));
            break;
        }
        char16_t conversion = format[j];
        // The loop's own increment then steps past the conversion letter.
        i = j;
        if (conversion == u'%') {
            out += u'%';
            continue;
        }
        // An unknown conversion keeps its percent sign and letter, loses flags and width, and
        // takes no argument: "%5y" becomes "%y". The switch below has a case for each letter of
        // this list; a letter added here alone would use up an argument and print nothing.
        if (std::u16string_view(u"sScdiuxXopfFeEgG").find(conversion) == std::u16string_view::npos) {
            out += u'%';
            out += conversion;
            continue;
        }
        // With the arguments used up, an item prints nothing, and the text around it still goes
        // out. Surplus arguments are ignored.
        if (next >= args.size())
            continue;
        const LogArg::Value& value = args[next++].value();
        switch (conversion) {
        case u's':
        case u'S':
            out += formatText(leftAlign, width, precision, value);
            break;
        case u'c':
            // The value is cut to one UTF-16 unit, and width is not applied. Text, a double or a
            // pointer adds nothing here, though the argument is used up.
            if (auto* s = std::get_if<long long>(&value))
                out += static_cast<char16_t>(*s);
            else if (auto* u = std::get_if<unsigned long long>(&value))
                out += static_cast<char16_t>(*u);
            break;
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        case u'p':
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
            out += formatNumber(spec, static_cast<char>(conversion), value);
            break;
        default:
            break;
        }
    }
    return out;
}

} // namespace vlprn
