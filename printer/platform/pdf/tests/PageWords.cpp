/*
 * Reduces a printed page and the PDF's own text to sorted lists of lower-case words, then scores
 * how far two lists agree. Page text comes from the metafile's text runs, either run by run or
 * rebuilt from character positions; the PDF's text comes from running pdftotext. Both sides pass
 * through the same word splitter, so layout differences drop out.
 */
#include "PageWords.h"

#include "platform/emf/TextCollector.h"
#include "printer/platform/WideText.h"
#include "shared/foundation/tests/ChildRun.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>

namespace pdftest {

std::string utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text)
        prn::appendUtf8(out, c);
    return out;
}

std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        // Taking unsigned char keeps UTF-8 bytes above 0x7F within the range tolower accepts.
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        words.push_back(word);
    }
    // wordAgreement's set intersection needs sorted input.
    std::sort(words.begin(), words.end());
    return words;
}

std::string textOf(const std::string& page)
{
    std::string text;
    for (const auto& run : emf::collectText(emf::ByteView(page)).runs)
        text += utf8(run.text()) + "\n";
    return text;
}

std::vector<std::string> wordsOfPage(const std::string& page, double wordGap)
{
    struct Placed {
        emf::TextChar c;
        double em;
    };
    std::vector<Placed> chars;
    for (const auto& run : emf::collectText(emf::ByteView(page)).runs)
        for (const auto& c : run.chars)
            chars.push_back({c, run.emHeight});
    // Lines: characters whose baselines lie within a third of an em of the line's first.
    std::sort(chars.begin(), chars.end(), [](const Placed& a, const Placed& b) { return a.c.origin.y < b.c.origin.y; });
    std::vector<std::vector<Placed>> lines;
    for (const auto& p : chars) {
        // Measured from the line's first character, not the previous one, so small shifts cannot
        // add up: with an em of 300, baselines 0, 80 and 160 split before 160.
        if (lines.empty() || p.c.origin.y - lines.back().front().c.origin.y > p.em / 3)
            lines.emplace_back();
        lines.back().push_back(p);
    }
    std::string text;
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const Placed& a, const Placed& b) { return a.c.origin.x < b.c.origin.x; });
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto& c = line[i].c;
            // The gap runs from the previous character's end: origin 1000 plus advance 200 ends at
            // 1200, so with an em of 400 and wordGap 0.25 a character at 1310 starts a new word
            // (110 > 100).
            if (i > 0 && c.origin.x - (line[i - 1].c.origin.x + line[i - 1].c.advance) > line[i].em * wordGap)
                text += ' ';
            text += c.ch < 0x80 && std::isspace(static_cast<int>(c.ch)) ? std::string(" ") : utf8(std::u32string(1, c.ch));
        }
        text += '\n';
    }
    return wordsOf(text);
}

std::string pdftotextPage(const std::filesystem::path& file, int page)
{
    testchild::ChildRun oracle({"/usr/bin/pdftotext", "-layout", "-f", std::to_string(page), "-l",
                                std::to_string(page), file.string(), "-"},
                               {}, file.parent_path());
    // A nonzero exit discards whatever was output.
    return oracle.wait() == 0 ? oracle.out() : std::string();
}

std::string pdftotext(const std::filesystem::path& file)
{
    testchild::ChildRun oracle({"/usr/bin/pdftotext", "-layout", file.string(), "-"}, {}, file.parent_path());
    return oracle.wait() == 0 ? oracle.out() : std::string();
}

double wordAgreement(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.empty() && b.empty())
        return 1;
    std::vector<std::string> common;
    // Repeated words count as often as both lists hold them: "a b b" against "a b c d" shares two,
    // giving 2 / 4 = 0.5.
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return static_cast<double>(common.size()) / static_cast<double>(std::max(a.size(), b.size()));
}

} // namespace pdftest
