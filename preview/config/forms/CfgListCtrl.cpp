/*
 * Draws the rows of a configuration list so that the node's own values stand out from inherited
 * ones. CfgListCtrl installs the delegate, which asks the list's decision function about the row
 * of each cell it paints. cfgListRowLook turns that answer, the selection and the focus into
 * colours, and the colours that are set decide which of three ways of painting is used.
 */
#include "preview/config/forms/CfgListCtrl.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

const QColor OWN_TEXT(0, 0, 255);

class CfgListDelegate : public QStyledItemDelegate {
public:
    explicit CfgListDelegate(CfgListCtrl& list) : QStyledItemDelegate(&list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const CfgListRowLook look = cfgListRowLook(option.palette, list_.rowInherited(index.row()), selected,
                                                   list_.hasFocus());
        // No text colour means an inherited row, which the base delegate draws unaided.
        if (!look.text) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The option passed in holds no item data yet; initStyleOption fills in the text drawn
        // below.
        QStyleOptionViewItem own = option;
        initStyleOption(&own, index);
        if (look.background) {
            // The row is drawn here: its colour, 6 pixels in, the text in blue.
            painter->save();
            painter->fillRect(option.rect, *look.background);
            painter->setPen(*look.text);
            const QRect textRect = option.rect.adjusted(6, 0, -6, 0);
            painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              option.fontMetrics.elidedText(own.text, Qt::ElideRight, textRect.width()));
            painter->restore();
            return;
        }
        // An unselected own row is still drawn by the style with only the Text colour swapped.
        // That would not do for a selected row, whose text takes the HighlightedText colour.
        QStyleOptionViewItem blue = option;
        blue.palette.setColor(QPalette::Text, *look.text);
        QStyledItemDelegate::paint(painter, blue, index);
    }

private:
    CfgListCtrl& list_;
};

} // namespace

CfgListRowLook cfgListRowLook(const QPalette& palette, bool inherited, bool selected, bool listHasFocus)
{
    if (inherited)
        return {};
    if (!selected)
        return {OWN_TEXT, std::nullopt};
    return {OWN_TEXT, palette.color(listHasFocus ? QPalette::Highlight : QPalette::Button)};
}

CfgListCtrl::CfgListCtrl(IsInherited isInherited, QWidget* parent)
    : QTreeWidget(parent), isInherited_(std::move(isInherited))
{
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    // Columns keep the widths their form gives them, as in a report list.
    header()->setStretchLastSection(false);
    // setItemDelegate takes no ownership. The delegate is deleted as a child of the list, so its
    // list_ reference stays valid.
    setItemDelegate(new CfgListDelegate(*this));
}
