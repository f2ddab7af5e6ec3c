/*
 * Hosts a single list control in a view and forwards the first fill and later updates to it. The
 * first onInitialUpdate makes the control if create() has not run yet; an update that arrives
 * before there is one is ignored.
 */
#include "preview/mailings/list/ListCtrlWrapper.h"

#include <QPalette>
#include <QVBoxLayout>

ListCtrlWrapper::ListCtrlWrapper(qtmfc::Document& document, QWidget* parent) : qtmfc::View(document, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

ListCtrlWrapper::~ListCtrlWrapper() = default;

void ListCtrlWrapper::create()
{
    // Deleting the old control also clears the QPointer, so when createListCtrl gives nothing the
    // wrapper is left with no control rather than a stale one.
    delete control_.data();
    std::unique_ptr<CMFCListCtrlI> made = createListCtrl();
    if (!made)
        return;
    made->setObjectName(QString::fromLatin1(CONTROL_ID));
    made->modifyStyle(~std::uint32_t{0}, made->listStyle());
    // The layout keeps the control at (0, 0) with the wrapper's size.
    layout()->addWidget(made.get());
    // addWidget has made the wrapper the control's parent, which now owns it, so the unique_ptr
    // must let go.
    control_ = made.release();
}

void ListCtrlWrapper::onInitialUpdate()
{
    if (!control_)
        create();
    if (control_)
        control_->onInitialUpdate();
}

void ListCtrlWrapper::onUpdate(qtmfc::View* sender, int hint, QObject* object)
{
    if (control_)
        control_->onUpdate(sender, hint, object);
}

void ListCtrlWrapper::CMFCListCtrlI::modifyStyle(std::uint32_t remove, std::uint32_t add)
{
    style_ = (style_ & ~remove) | add;
    setSelectionMode((style_ & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                              : QAbstractItemView::ExtendedSelection);
    QPalette colours = palette();
    const QPalette::ColorGroup shown = (style_ & LVS_SHOWSELALWAYS) ? QPalette::Active : QPalette::Inactive;
    // The colours come from a fresh default palette, not from the one being changed, so clearing
    // LVS_SHOWSELALWAYS later brings the normal inactive colours back.
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, QPalette().color(shown, role));
    setPalette(colours);
    setEditTriggers((style_ & LVS_EDITLABELS)
                        ? QAbstractItemView::EditTriggers(QAbstractItemView::EditKeyPressed |
                                                          QAbstractItemView::SelectedClicked)
                        : QAbstractItemView::NoEditTriggers);
}
