#pragma once

#include <QStyledItemDelegate>

// Paints a cell of the all-mailings list as one line: the selection, the status image of
// the first column and the text cut with an ellipsis. The general delegate lays every cell
// out as a text block that may wrap, which a list of one-line cells does not need.
class PackListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
