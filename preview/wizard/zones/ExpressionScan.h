#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The search for groups that match any character including a line break, such as
// "(\n|.)*": the regex library tries both branches at every character, so such a
// group turns the search of a few kilobytes of zone text into more steps than the
// library allows, and the field never finds its value. Since '.' crosses line ends in
// the library's default mode, the two plain forms mean the same as ".*" and ".+".
//
// Pure text work on UTF-16 code units; it never reads outside the text.
struct ExpressionScan {
    enum class Finding {
        Replaced,  // a plain form was rewritten to "." with its quantifier
        Expensive, // another group of that shape, left for the user to mend
    };

    std::u16string text; // the expression after the rewrites
    std::vector<Finding> findings; // in text order
};

// Groups start at a "(.|" (the group runs to the next ")", or to the end of the text) or
// three characters before a "|.)" (the group is those six characters); the earlier hit
// is examined and the search goes on after the group. Only a group followed by '*' or
// '+' counts; a hit with fewer than three characters before it is passed over.
ExpressionScan scanExpensiveGroups(std::u16string text);
