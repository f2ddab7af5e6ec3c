#include "preview/config/widgets/HighlightSplit.h"

std::vector<HighlightPiece> splitHighlights(const QString& line, const QString& upperSearch)
{
    std::vector<HighlightPiece> pieces;
    if (line.isEmpty())
        return pieces;
    // Upper-casing may change the length (a sharp s becomes two letters); then the
    // positions are found ignoring case in the line itself.
    const QString upper = line.toUpper();
    const bool sameLength = upper.size() == line.size();
    int from = 0;
    while (!upperSearch.isEmpty()) {
        const int at = sameLength ? upper.indexOf(upperSearch, from) : line.indexOf(upperSearch, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        if (at > from)
            pieces.push_back({from, at - from, false});
        pieces.push_back({at, static_cast<int>(upperSearch.size()), true});
        from = at + static_cast<int>(upperSearch.size());
    }
    if (from < line.size())
        pieces.push_back({from, static_cast<int>(line.size()) - from, false});
    return pieces;
}
