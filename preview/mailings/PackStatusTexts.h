#pragma once

#include <QString>

#include <cstdint>

// The texts of the mailing window's status bar.
namespace PackStatusTexts {

struct StatusPane {
    QString text;
    // The icon resource shown with it; 0 for none.
    int iconId = 0;
};

// The first pane: what the mailing's status means for its user.
StatusPane statusPane(std::int32_t status);
// The second pane: "Total 1 page", "3 letters, 7 pages".
QString countsPane(std::uint64_t letters, std::uint64_t pages);
// The third pane: "n of m". pageIndex counts from 0; a section with a leading extra
// page shows that page as 0.
QString pagePane(std::uint64_t pageIndex, bool leadingExtraPage, std::uint64_t sectionPages);

} // namespace PackStatusTexts
