#include "printer/cups/textfilter/TextPages.h"

#include "printer/platform/WideText.h"

namespace vlcups {
namespace {

// The character at `at` and how many bytes it takes: a well-formed UTF-8 sequence, or else the
// one byte as Latin-1.
char32_t nextCharacter(const std::string& text, std::size_t at, std::size_t& length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    const std::size_t more = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    if (lead < 0x80 || more == 0 || at + more >= text.size())
        return lead;
    char32_t c = lead & (0x3F >> more);
    for (std::size_t i = 1; i <= more; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return lead;
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return lead;
    length = more + 1;
    return c;
}

} // namespace

std::vector<std::vector<std::string>> layOutText(const std::string& text, std::size_t columns, std::size_t lines)
{
    std::vector<std::vector<std::string>> pages(1);
    std::string line;
    std::size_t column = 0;
    const auto endLine = [&] {
        if (pages.back().size() == lines)
            pages.emplace_back();
        pages.back().push_back(std::move(line));
        line.clear();
        column = 0;
    };
    const auto put = [&](char32_t c) {
        if (column == columns)
            endLine();
        prn::appendUtf8(line, c);
        ++column;
    };
    for (std::size_t at = 0, length = 1; at < text.size(); at += length) {
        const char32_t c = nextCharacter(text, at, length);
        if (c == '\n') {
            endLine();
        } else if (c == '\f') {
            if (!line.empty())
                endLine();
            pages.emplace_back();
        } else if (c == '\t') {
            do
                put(' ');
            while (column % 8 != 0 && column < columns);
        } else if (c == '\r') {
            continue;
        } else {
            put(c < 0x20 || c == 0x7F ? char32_t{' '} : c);
        }
    }
    if (!line.empty())
        endLine();
    // A form feed at the very end starts no page of its own.
    if (pages.size() > 1 && pages.back().empty())
        pages.pop_back();
    return pages;
}

} // namespace vlcups
