/*
 * Sets up a tree view as a flat list and sizes its columns. apply() reads the header texts from
 * the model, so the model has to be set before it.
 */
#include "preview/wizard/attach/ListLook.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTreeView>

namespace listlook {

namespace {
constexpr int TEXT_MARGIN = 23;
}

void apply(QTreeView& view)
{
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.setAllColumnsShowFocus(true);
    view.setSelectionMode(QAbstractItemView::NoSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.header()->setSectionsClickable(true);
    view.header()->setStretchLastSection(false);
    const QFontMetrics metrics = view.header()->fontMetrics();
    // Without a model the count is 0 and only the fixed width of column 0 is set.
    const int columns = view.model() ? view.model()->columnCount() : 0;
    for (int c = 2; c < columns; ++c)
        view.setColumnWidth(c, metrics.horizontalAdvance(view.model()->headerData(c, Qt::Horizontal).toString()) +
                                   TEXT_MARGIN);
    view.setColumnWidth(0, 100);
    if (columns > 1)
        view.setColumnWidth(1, 128);
}

void fitTextColumns(QTreeView& view, int columns)
{
    // A column whose contents need 80 pixels ends up 103 wide, replacing any width apply() gave
    // it.
    for (int c = 0; c < columns; ++c) {
        view.resizeColumnToContents(c);
        view.setColumnWidth(c, view.columnWidth(c) + TEXT_MARGIN);
    }
}

} // namespace listlook
