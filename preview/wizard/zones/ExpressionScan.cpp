/*
 * Walks an expression from left to right, looks for groups with a bare dot as first or last
 * branch, and shortens the two plain forms when '*' or '+' follows. A hit becomes a Group whose
 * end decides where the search resumes, and the findings are collected beside the changed text.
 */
#include "preview/wizard/zones/ExpressionScan.h"

#include <string_view>

namespace {

constexpr std::u16string_view ANY_CHAR_FIRST = u"(.|";
constexpr std::u16string_view ANY_CHAR_LAST = u"|.)";
constexpr std::u16string_view PLAIN_FORMS[] = {u"(\\n|.)", u"(.|\\n)"};
constexpr std::size_t PLAIN_FORM_LENGTH = 6;
// Characters of a "|.)" group before its hit.
constexpr std::size_t LEAD = 3;

struct Group {
    std::size_t begin;
    std::size_t end; // one past the group's last character
};

bool isQuantifier(char16_t c) { return c == u'*' || c == u'+'; }

} // namespace

ExpressionScan scanExpensiveGroups(std::u16string text)
{
    ExpressionScan scan;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t first = text.find(ANY_CHAR_FIRST, from);
        const std::size_t last = text.find(ANY_CHAR_LAST, from);
        if (first == std::u16string::npos && last == std::u16string::npos)
            break;
        Group group{};
        if (last == std::u16string::npos || (first != std::u16string::npos && first < last)) {
            const std::size_t close = text.find(u')', first + ANY_CHAR_FIRST.size());
            group = {first, close == std::u16string::npos ? text.size() : close + 1};
        } else {
            // With fewer than LEAD characters before the hit, last - LEAD would wrap around below
            // zero. Stepping one past the hit keeps the loop moving.
            if (last < LEAD) {
                from = last + 1;
                continue;
            }
            group = {last - LEAD, last + ANY_CHAR_LAST.size()};
        }
        from = group.end;
        if (group.end >= text.size() || !isQuantifier(text[group.end]))
            continue;

        const std::u16string_view head = std::u16string_view(text).substr(group.begin, PLAIN_FORM_LENGTH);
        if (head == PLAIN_FORMS[0] || head == PLAIN_FORMS[1]) {
            // A plain head means that group.end is begin + 6, so this is the quantifier tested
            // above.
            const char16_t quantifier = text[group.begin + PLAIN_FORM_LENGTH];
            const std::u16string replacement{u'.', quantifier};
            // Seven characters become two: in "a(\n|.)*b" begin is 1, the text becomes "a.*b" and
            // the search resumes at 3, the 'b'.
            text.replace(group.begin, PLAIN_FORM_LENGTH + 1, replacement);
            from = group.begin + replacement.size();
            scan.findings.push_back(ExpressionScan::Finding::Replaced);
        } else {
            scan.findings.push_back(ExpressionScan::Finding::Expensive);
        }
    }
    scan.text = std::move(text);
    return scan;
}
