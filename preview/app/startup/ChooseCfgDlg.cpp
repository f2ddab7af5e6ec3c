/*
 * Lets the user pick one configuration node out of the given entries, shown as a flat list or as a
 * tree. DoModal() first works out a preselected entry and opens no window when there is just one
 * choice; otherwise initDialog() fills one view, and the other is filled when first shown. Mouse
 * and keyboard both end in choose(), which records the index in selIdx_ and accepts. refilling_ is
 * set while the code itself changes items, radio buttons or focus, so that the signals this raises
 * are not taken for the user's choice.
 */
#include "preview/app/startup/ChooseCfgDlg.h"

#include "preview/config/CfgIdDisplay.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "shared/foundation/Log.h"
#include "outside/libVLMeta/procs/InitBaseProc.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Items carry the index of their entry: the list skips disabled entries and the tree sorts, so a
// row number does not identify an entry.
constexpr int kEntryRole = Qt::UserRole;

QString entryText(const Ipc::CfgIdsForUser::IdData& entry, int mode)
{
    QString text = fromUtf8(vlconfig::FormatCfgIdForDisplay(entry.id, mode));
    if (!entry.descr.empty())
        text += QStringLiteral(" - ") + fromUtf8(entry.descr);
    return text;
}

} // namespace

// Keeps the pointer to the entries and not a copy, so they must outlive the dialog and stay
// unchanged while it is open.
ChooseCfgDlg::ChooseCfgDlg(const QString& title, const Entries* entries, QWidget* parent)
    : QDialog(parent), title_(title), entries_(entries), list_(new QListWidget), tree_(new QTreeWidget),
      showList_(new QRadioButton(tr("Show List"))), showTree_(new QRadioButton(tr("Show Tree")))
{
    setObjectName(QStringLiteral("dialog136"));
    list_->setObjectName(QStringLiteral("list1126"));
    tree_->setObjectName(QStringLiteral("tree1547"));
    showList_->setObjectName(QStringLiteral("radio1574"));
    showTree_->setObjectName(QStringLiteral("radio1575"));
    tree_->setHeaderHidden(true);
    list_->setMouseTracking(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(tree_);
    auto* radios = new QHBoxLayout;
    radios->addWidget(showList_);
    radios->addWidget(showTree_);
    radios->addStretch();
    layout->addLayout(radios);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    list_->installEventFilter(this);
    tree_->installEventFilter(this);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            onSelectionChanged(item->data(kEntryRole).toInt(), true);
    });
    // A click on the item that is already current, for instance through hovering, raises no
    // currentItemChanged, so it is handled here.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!refilling_)
            choose(item->data(kEntryRole).toInt());
    });
    // The list follows the mouse without telling anyone.
    connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        // Without the flag, onSelectionChanged() could take the mere passing of the mouse as a
        // choice. The old value is put back, so a surrounding refill stays marked.
        const bool was = std::exchange(refilling_, true);
        list_->setCurrentItem(item);
        refilling_ = was;
    });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            onSelectionChanged(item->data(0, kEntryRole).toInt(), !item->isDisabled());
    });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (!refilling_ && !item->isDisabled() && item == tree_->currentItem())
            choose(item->data(0, kEntryRole).toInt());
    });
    // Filled on first use only; the invalid QSize() tells showHideResizeList() to keep the size
    // the view already has.
    connect(showList_, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !refilling_)
            showHideResizeList(true, list_->count() == 0 ? fillListCtrl() : QSize());
    });
    connect(showTree_, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !refilling_)
            showHideResizeList(false, tree_->topLevelItemCount() == 0 ? fillTreeCtrl() : QSize());
    });
}

// Returns IDCANCEL when there is no node to offer or the user gives up, IDYES when the count is 1
// and no dialog was shown, and IDOK when the user chose. In the last two cases selIdx_ names the
// entry.
int ChooseCfgDlg::DoModal()
{
    std::uint64_t count = 0;
    std::string error;
    const auto chosen = InitBaseProc::checkDisabledRegNodes(*entries_, count, &error);
    if (chosen == entries_->end()) {
        qtmfc::Prompt prompt;
        prompt.caption = title_;
        prompt.text = fromUtf8(error);
        prompt.icon = qtmfc::PromptIcon::Error;
        qtmfc::AppBase::inst()->prompts().show(prompt, parentWidget());
        return qtmfc::IDCANCEL;
    }
    selIdx_ = static_cast<std::size_t>(chosen - entries_->begin());
    if (count == 1)
        return qtmfc::IDYES;
    initDialog();
    return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL;
}

void ChooseCfgDlg::initDialog()
{
    setWindowTitle(title_);
    const auto enabled = std::count_if(entries_->begin(), entries_->end(), [](const auto& e) { return !e.disabled; });
    {
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "Choosing configuration node out of " << enabled << " possibilities. "
                             << entries_->size() << " nodes total in the tree" << std::endl;
    }
    const bool showList = enabled <= MAX_LIST_ITEMS;
    // setChecked() raises toggled, whose handler would fill and show the view as well; the flag
    // leaves that to the single call below.
    refilling_ = true;
    (showList ? showList_ : showTree_)->setChecked(true);
    refilling_ = false;
    showHideResizeList(showList, showList ? fillListCtrl() : fillTreeCtrl());
}

QSize ChooseCfgDlg::fillListCtrl()
{
    const bool was = std::exchange(refilling_, true);
    const QFontMetrics metrics(list_->font());
    QSize needed;
    for (std::size_t i = 0; i < entries_->size(); ++i) {
        const auto& entry = (*entries_)[i];
        if (entry.disabled)
            continue;
        auto* item = new QListWidgetItem(entryText(entry, 2), list_);
        item->setData(kEntryRole, static_cast<int>(i));
        needed.setWidth(std::max(needed.width(), metrics.horizontalAdvance(item->text())));
        needed.rheight() += list_->sizeHintForRow(list_->row(item));
        if (i == selIdx_)
            list_->setCurrentItem(item);
    }
    refilling_ = was;
    return needed;
}

QSize ChooseCfgDlg::fillTreeCtrl()
{
    const bool was = std::exchange(refilling_, true);
    const QFontMetrics metrics(tree_->font());
    QSize needed;
    QTreeWidgetItem* last = nullptr;
    for (std::size_t i = 0; i < entries_->size(); ++i) {
        const auto& entry = (*entries_)[i];
        // The parent is the nearest item, walking up from the last one inserted, whose
        // node contains this one.
        QTreeWidgetItem* parent = last;
        // Relies on a node's descendants following it directly. For A, A/B, A/C the climb for A/C
        // starts at A/B, which does not contain it, and stops at A. When it runs off the top, the
        // item becomes a root.
        while (parent && !(*entries_)[parent->data(0, kEntryRole).toInt()].id.isParentOf(entry.id))
            parent = parent->parent();
        auto* item = new QTreeWidgetItem(QStringList(entryText(entry, 1)));
        item->setData(0, kEntryRole, static_cast<int>(i));
        int depth = 0;
        if (parent) {
            int at = 0;
            // Siblings are kept in the order of their text, not of any number in it: "10" comes
            // before "9".
            while (at < parent->childCount() && parent->child(at)->text(0) < item->text(0))
                ++at;
            parent->insertChild(at, item);
            for (QTreeWidgetItem* up = parent; up; up = up->parent())
                ++depth;
        } else {
            int at = 0;
            while (at < tree_->topLevelItemCount() && tree_->topLevelItem(at)->text(0) < item->text(0))
                ++at;
            tree_->insertTopLevelItem(at, item);
        }
        // Qt expands an item only once it is in a tree, so this follows the insertion.
        item->setExpanded(true);
        item->setDisabled(entry.disabled);
        // An item at depth 2 with an indentation of 20 and 100 pixels of text needs 20 * 3 + 100 =
        // 160.
        needed.setWidth(std::max(needed.width(), tree_->indentation() * (depth + 1) + metrics.horizontalAdvance(item->text(0))));
        needed.rheight() += metrics.height() + 4;
        last = item;
        if (i == selIdx_ && !entry.disabled)
            tree_->setCurrentItem(item);
    }
    refilling_ = was;
    return needed;
}

void ChooseCfgDlg::showHideResizeList(bool showList, QSize itemsSize)
{
    // Focus can make Qt pick a current item, which must not count as a choice.
    refilling_ = true;
    QWidget* shown = showList ? static_cast<QWidget*>(list_) : tree_;
    (showList ? static_cast<QWidget*>(tree_) : list_)->hide();
    shown->show();
    shown->setFocus();
    if (!itemsSize.isEmpty()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int desktopHeight = screen ? screen->availableGeometry().height() : 768;
        // On a desktop 1080 high the view gets 108 to 540: rows of 700 are cut to 540, rows of 50
        // are raised to 108.
        const int height = std::clamp(itemsSize.height() + 20, desktopHeight / 10, desktopHeight / 2);
        const int buttonRight = showTree_->x() + showTree_->sizeHint().width();
        // A narrow list would also cut the title bar's caption short.
        const int captionRoom = fontMetrics().horizontalAdvance(windowTitle()) + 140;
        const int width = std::max({itemsSize.width() + 40, buttonRight + 40, captionRoom});
        shown->setFixedSize(width, height);
    }
    adjustSize();
    refilling_ = false;
}

bool ChooseCfgDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Runs before the view sees the key: an arrow key is noted here and then passed on, so the
    // view's move reaches onSelectionChanged() with navMode_ already set.
    if ((watched == list_ || watched == tree_) && event->type() == QEvent::KeyPress && !refilling_) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_Left:
        case Qt::Key_Up:
            navMode_ = NAV_BACK;
            break;
        case Qt::Key_PageDown:
        case Qt::Key_Right:
        case Qt::Key_Down:
            navMode_ = NAV_FORWARD;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A bare Enter does not take the preselected node.
            if (navMode_ != NAV_NONE)
                choose(static_cast<int>(selIdx_));
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ChooseCfgDlg::onSelectionChanged(int entryIndex, bool enabled)
{
    if (refilling_ || !enabled)
        return;
    selIdx_ = static_cast<std::size_t>(entryIndex);
    // With no navigation key noted, a change such as a mouse press is final. After Down, navMode_
    // is NAV_FORWARD, so only selIdx_ moves on, and Enter then takes it. The test relies on the
    // order of the NAV_ constants.
    if (navMode_ < NAV_BACK)
        choose(entryIndex);
    else
        navMode_ = NAV_MOVED;
}

void ChooseCfgDlg::choose(int entryIndex)
{
    selIdx_ = static_cast<std::size_t>(entryIndex);
    accept();
}
