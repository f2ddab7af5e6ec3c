/*
 * Works out what a row shows: the text of each cell, its status picture, and which columns are
 * visible. Nothing is stored between calls; the answer depends on the summary, the column and the
 * folder being listed. A null summary is the placeholder row, and both cell functions deal with it
 * before reading any field.
 */
#include "preview/mailings/list/PackListCells.h"

#include "preview/config/CfgIdDisplay.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/PackListColumns.h"
#include "preview/mailings/PackStatusTable.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLDB/PackInfo.h"

#include <QDateTime>
#include <QLocale>

QString packTimeText(std::int64_t seconds)
{
    // The limit itself counts as not set: 946684800 gives an empty text, 946684801 is the first
    // time shown.
    if (seconds <= EARLIEST_SHOWN_TIME)
        return {};
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(), QLocale::ShortFormat);
}

QString packCellText(const Ipc::PackInfo* info, int column, int folder)
{
    if (!info)
        return column == COL_SUBJECT ? QString::fromLatin1(PLACEHOLDER_TEXT) : QString();
    switch (column) {
    case COL_SUBJECT:
        return fromUtf8(info->title);
    case COL_MAILING_ID:
        // In a search the results can come from different folders, so this column names the folder
        // instead of the id. Elsewhere an id such as "12345678" is cut to "123456", and a shorter
        // one stays whole.
        return folder == FOLDER_SEARCH ? toWide(info->folder) : toWide(info->id.substr(0, MAILING_ID_CHARS));
    case COL_STATUS:
        return fromUtf8(packStatusTable()[info->status].text);
    case COL_PRINTED:
        return packTimeText(info->time);
    case COL_PAGES:
        return QString::number(info->pageCount);
    case COL_SUBMITTED:
        return packTimeText(info->submitTime);
    case COL_RECEIVED:
        return packTimeText(info->receivedTime);
    case COL_COMMENT:
        return fromUtf8(info->statusText);
    case COL_USER:
        return fromUtf8(vlconfig::FormatCfgIdForDisplay(Cfg::Id(info->cfgId, false), 1));
    default:
        return {};
    }
}

int packCellImage(const Ipc::PackInfo* info, int folder)
{
    if (!info || folder == FOLDER_ATTACHMENTS || folder == FOLDER_LETTERHEADS)
        return -1;
    // Within Drafts these two statuses get no picture, while another one, such as 120, still shows
    // the image from the table.
    if (folder == FOLDER_DRAFTS && (info->status == 100 || info->status == 102))
        return -1;
    return packStatusTable()[info->status].image;
}

// The flags stand in column order, so Drafts shows columns 0, 2, 3, 4 and 8. Folders without a
// case of their own, Attachments and Letterheads among them, show 0, 3 and 8.
ShownColumns shownColumns(int folder)
{
    //                  0     1      2      3      4      5      6      7      8
    switch (folder) {
    case FOLDER_DRAFTS:
        return {true, false, true, true, true, false, false, false, true};
    case FOLDER_IN_PROGRESS:
        return {true, true, true, false, false, true, false, true, true};
    case FOLDER_COMPLETED:
        return {true, true, true, false, false, true, true, true, true};
    case FOLDER_SEARCH:
        return {true, true, true, true, false, true, true, true, true};
    default:
        return {true, false, false, true, false, false, false, false, true};
    }
}
