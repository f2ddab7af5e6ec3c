#include "preview/mailings/CPackViewSplitterBase.h"

#include <QMouseEvent>
#include <QSplitterHandle>

#include <algorithm>

namespace {

class DoubleClickHandle : public QSplitterHandle {
public:
    DoubleClickHandle(Qt::Orientation orientation, CPackViewSplitterBase* parent)
        : QSplitterHandle(orientation, parent), owner_(parent)
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        event->accept();
        owner_->handleDoubleClicked();
    }

private:
    CPackViewSplitterBase* owner_;
};

} // namespace

CPackViewSplitterBase::CPackViewSplitterBase(Qt::Orientation orientation, int preferredSize,
                                             DoubleClick onDoubleClick, QWidget* parent)
    : QSplitter(orientation, parent), preferred_(preferredSize), onDoubleClick_(std::move(onDoubleClick))
{
    setChildrenCollapsible(true);
}

// The callback usually points into the owner, which may be half destroyed by now.
CPackViewSplitterBase::~CPackViewSplitterBase() { onDoubleClick_ = nullptr; }

QSplitterHandle* CPackViewSplitterBase::createHandle() { return new DoubleClickHandle(orientation(), this); }

void CPackViewSplitterBase::setPreferredSize(int size)
{
    preferred_ = size;
    applyPreferred();
}

void CPackViewSplitterBase::applyPreferred()
{
    if (count() < 2)
        return;
    const bool sideBySide = orientation() == Qt::Horizontal;
    const int total = (sideBySide ? width() : height()) - handleWidth();
    if (total <= 0)
        return;
    // Sizes given before the window is on screen are laid out again once it is.
    if (isVisible())
        applied_ = true;
    if (sideBySide) {
        const int first = std::clamp(preferred_, 0, total);
        setSizes({first, total - first});
        return;
    }
    // One over the other: the second pane gets the size; a size the space cannot hold
    // changes nothing.
    if (preferred_ >= total)
        return;
    setSizes({total - preferred_, preferred_});
}

int CPackViewSplitterBase::currentSize() const
{
    const QList<int> all = sizes();
    if (all.size() < 2)
        return 0;
    return orientation() == Qt::Horizontal ? all[0] : all[1];
}

void CPackViewSplitterBase::handleDoubleClicked()
{
    const bool movedAway = preferred_ != 0 && currentSize() != preferred_;
    if (onDoubleClick_)
        onDoubleClick_(movedAway);
}

void CPackViewSplitterBase::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    // The first real size lays the panes out by the preferred size.
    if (!applied_)
        applyPreferred();
}
