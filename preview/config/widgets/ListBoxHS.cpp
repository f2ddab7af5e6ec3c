/*
 * Draws list rows with the occurrences of a search text highlighted. The list owns a delegate that
 * asks it for the current search text at each paint and cuts the line into plain and highlighted
 * pieces. Changing the text therefore only needs a repaint, not new items.
 */
#include "preview/config/widgets/ListBoxHS.h"

#include "preview/config/widgets/HighlightSplit.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

class HighlightDelegate : public QStyledItemDelegate {
public:
    // The list is also the QObject parent, so it deletes the delegate and the reference stays
    // valid.
    explicit HighlightDelegate(ListBoxHS& list) : QStyledItemDelegate(&list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Two pixels more than the font: paint starts the text one pixel down, leaving one below.
        size.setHeight(option.fontMetrics.height() + 2);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->save();
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
        const QString line = index.data(Qt::DisplayRole).toString();
        const QFontMetrics& metrics = option.fontMetrics;
        // drawText takes the baseline, so the ascent is added to the top of the text.
        QPoint origin(option.rect.left(), option.rect.top() + 1 + metrics.ascent());
        // A selected row already has the highlight colour throughout, so it is drawn whole,
        // without pieces.
        if (selected) {
            painter->setPen(palette.color(QPalette::HighlightedText));
            painter->drawText(origin, line);
        } else {
            painter->setPen(palette.color(QPalette::Text));
            const QString* search = list_.searchText();
            // A null search text acts as an empty one and gives the whole line as one plain piece.
            // For "abcab" and "B" the pieces are a, b, ca and b, drawn left to right.
            for (const HighlightPiece& piece : splitHighlights(line, search ? *search : QString())) {
                const QString text = line.mid(piece.start, piece.length);
                const int width = metrics.horizontalAdvance(text);
                if (piece.highlighted)
                    painter->fillRect(QRect(origin.x(), option.rect.top() + 1, width, metrics.height()),
                                      palette.highlight());
                painter->drawText(origin, text);
                // Each piece starts where the measured width of the previous one ends.
                origin.rx() += width;
            }
        }
        painter->restore();
    }

private:
    ListBoxHS& list_;
};

} // namespace

ListBoxHS::ListBoxHS(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new HighlightDelegate(*this));
    // Holds because the height depends on the font and not on the row's text.
    setUniformItemSizes(true);
}

void ListBoxHS::setSearchText(const QString* upperText)
{
    // Only the pointer is kept: the caller's string must live until another pointer or null is
    // set, and a change to its content needs another call to show.
    search_ = upperText;
    viewport()->update();
}

void ListBoxHS::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    // Gives keyboard users a starting row, but leaves an existing selection alone.
    if (count() > 0 && selectedItems().isEmpty())
        setCurrentRow(0);
}
