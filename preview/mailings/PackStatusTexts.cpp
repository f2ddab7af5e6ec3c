/*
 * Builds the status bar texts from plain values. The functions keep no state and depend on their
 * arguments alone, so a caller has to ask again when the status, the counts or the page changes.
 */
#include "preview/mailings/PackStatusTexts.h"

namespace PackStatusTexts {

StatusPane statusPane(std::int32_t status)
{
    // Shared by codes 100, 120, 102 and the default, which differ only in the icon.
    const QString check = QStringLiteral("Please check each letter and attachment");
    switch (status) {
    case -4:
        return {QStringLiteral("Pending delayed upload"), 186};
    case -3:
    case -2:
        return {QStringLiteral("Scheduled for upload"), 175};
    case -1:
        return {QStringLiteral("Thank you  ... press \"Refresh\" to update status"), 175};
    case 2:
        return {QStringLiteral("On Hold"), 186};
    case 3:
    case 4:
    case 5:
    case 6:
        return {QStringLiteral("Accepted"), 185};
    case 7:
        return {QStringLiteral("Lodged"), 184};
    case 11:
        return {QStringLiteral("Cancelled"), 187};
    case 21:
        return {QStringLiteral("Uploading"), 175};
    case 101:
        return {QStringLiteral("Please check the attachment"), 180};
    case 105:
        return {QStringLiteral("Please check the letterhead"), 174};
    case 100:
    case 120:
        return {check, 188};
    case 102:
        return {check, 172};
    default:
        return {check, 0};
    }
}

QString countsPane(std::uint64_t letters, std::uint64_t pages)
{
    // Below two letters the number is left out, so 1 letter with 4 pages reads "Total 4 pages".
    const QString lettersPart =
        letters < 2 ? QStringLiteral("Total ") : QStringLiteral("%1 letters, ").arg(letters);
    const QString pagesPart = pages == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(pages);
    return lettersPart + pagesPart;
}

QString pagePane(std::uint64_t pageIndex, bool leadingExtraPage, std::uint64_t sectionPages)
{
    // Index 2 shows as 3, or as 2 after a leading extra page. The total is printed as given, so
    // the caller decides whether it counts that page.
    const std::uint64_t shown = leadingExtraPage ? pageIndex : pageIndex + 1;
    return QStringLiteral("%1 of %2").arg(shown).arg(sectionPages);
}

} // namespace PackStatusTexts
