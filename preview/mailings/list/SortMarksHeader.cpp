/*
 * Adds sort arrows on top of the header's normal painting. setMarks keeps a copy of the list's
 * keys and schedules a repaint when they differ, and paintSection looks up the painted section's
 * column in that copy, so the arrows change only through setMarks.
 */
#include "preview/mailings/list/SortMarksHeader.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>

SortMarksHeader::SortMarksHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void SortMarksHeader::setMarks(const PackSortKeys& keys)
{
    if (keys == marks_)
        return;
    marks_ = keys;
    viewport()->update();
}

void SortMarksHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const auto key = std::find_if(marks_.begin(), marks_.end(),
                                  [logicalIndex](const PackSortKey& k) { return k.column == logicalIndex; });
    if (key == marks_.end() || rect.width() < 16)
        return;
    // The last key is the primary one: with keys for columns 3 and 1, in that order, column 1 gets
    // the filled arrow and column 3 a hollow one.
    const bool primary = key + 1 == marks_.end();
    const bool ascending = key->state == 1;
    // The arrow spans 4 pixels to each side of x: with a right edge at 99 it covers 85 to 93.
    const double x = rect.right() - 10.0;
    const double y = rect.center().y();
    QPolygonF arrow;
    if (ascending)
        arrow << QPointF(x - 4, y + 2) << QPointF(x + 4, y + 2) << QPointF(x, y - 3);
    else
        arrow << QPointF(x - 4, y - 2) << QPointF(x + 4, y - 2) << QPointF(x, y + 3);
    painter->save();
    // The base leaves its own clip and state behind.
    painter->setClipping(false);
    painter->setOpacity(1.0);
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::ButtonText);
    painter->setPen(ink);
    painter->setBrush(primary ? ink : Qt::transparent);
    painter->drawPolygon(arrow);
    painter->restore();
}
