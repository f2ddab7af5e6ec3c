/*
 * Draws a cell in two passes: the style paints the selection, focus or hover panel from a copy of
 * the option stripped of text and icon, then the icon and the shortened text go on top by hand.
 */
#include "preview/mailings/list/PackListDelegate.h"

#include <QApplication>
#include <QPainter>

void PackListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The background and selection only; the text and image follow.
    const QString text = cell.text;
    const QIcon icon = cell.icon;
    // Text and icon are saved above before the copy is stripped; left in, the style would draw
    // them as well and they would show twice.
    cell.text.clear();
    cell.icon = QIcon();
    cell.features &= ~QStyleOptionViewItem::HasDecoration;
    // A plain cell shows the list's own background, already painted.
    if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver))
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    QRect area = option.rect.adjusted(4, 0, -4, 0);
    if (!icon.isNull()) {
        const QSize size = option.decorationSize;
        const QRect place(area.left(), area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
        icon.paint(painter, place, Qt::AlignCenter,
                   (option.state & QStyle::State_Selected) ? QIcon::Selected : QIcon::Normal);
        // right() is the icon's last pixel, so adding 5 leaves a gap of 4: an icon 16 wide
        // starting at x 4 ends at 19 and the text starts at 24.
        area.setLeft(place.right() + 5);
    }
    if (text.isEmpty() || area.width() <= 0)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      cell.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
    painter->restore();
}
