#pragma once

#include <QString>

#include <vector>

// One run of a list line: plain, or an occurrence of the search text.
struct HighlightPiece {
    int start;
    int length;
    bool highlighted;

    bool operator==(const HighlightPiece&) const = default;
};

// The line cut into plain runs and every occurrence of upperSearch (an upper-case text)
// in the upper-case line, left to right, occurrences not overlapping. An empty search
// text gives the whole line plain; an empty line gives no piece.
std::vector<HighlightPiece> splitHighlights(const QString& line, const QString& upperSearch);
