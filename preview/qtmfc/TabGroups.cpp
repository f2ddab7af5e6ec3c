/*
 * Keeps frames as tabs in side-by-side groups and tracks the one active frame. Tab changes,
 * keyboard focus and explicit activation all meet in setActive, which alone announces a move from
 * one frame to another. A frame enters through addFrame and leaves when its frameClosing signal
 * reaches removeFrame, which picks a successor and drops an emptied group. groups_ follows the
 * splitter's order from left to right.
 */
#include "preview/qtmfc/TabGroups.h"

#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/Document.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace qtmfc {

TabGroups::TabGroups(QWidget* parent) : QWidget(parent), splitter_(new QSplitter(Qt::Horizontal, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { onFocusChanged(now); });
}

QTabWidget* TabGroups::newGroup()
{
    auto* group = new QTabWidget(splitter_);
    group->setTabsClosable(true);
    group->setMovable(true);
    group->setDocumentMode(true);
    group->tabBar()->installEventFilter(this);
    connect(group, &QTabWidget::tabCloseRequested, this, [group](int index) {
        if (auto* frame = qobject_cast<ChildFrame*>(group->widget(index)))
            frame->closeFrame();
    });
    connect(group, &QTabWidget::currentChanged, this, [this, group](int index) {
        // A new current tab in the group the user works in moves the activation; in
        // another group it only changes what that group shows.
        auto* frame = qobject_cast<ChildFrame*>(group->widget(index));
        // With no active frame, any group's new current tab is taken; removeFrame relies on this.
        if (frame && (!active_ || groupWidget(active_) == group || groupWidget(active_) == nullptr))
            setActive(frame);
    });
    splitter_->addWidget(group);
    groups_.push_back(group);
    return group;
}

void TabGroups::addFrame(ChildFrame* frame, bool newVerticalGroup)
{
    QTabWidget* group = nullptr;
    // Without an active frame the rightmost group takes the tab. A frame that is active but in no
    // group gives null, and a new group is made below.
    if (!newVerticalGroup && !groups_.empty())
        group = active_ ? groupWidget(active_) : groups_.back();
    if (!group)
        group = newGroup();
    connect(frame, &ChildFrame::frameClosing, this, &TabGroups::removeFrame);
    connect(frame, &QWidget::windowTitleChanged, this, [group, frame](const QString& title) {
        const int index = group->indexOf(frame);
        if (index >= 0)
            group->setTabText(index, title);
    });
    const QString title = frame->windowTitle().isEmpty() && frame->document() ? frame->document()->title()
                                                                             : frame->windowTitle();
    group->addTab(frame, title);
    activate(frame);
}

void TabGroups::activate(ChildFrame* frame)
{
    QTabWidget* group = groupWidget(frame);
    if (!group)
        return;
    // Shown first, so that the activation reports it on screen; in the active group
    // currentChanged has already activated it.
    group->setCurrentWidget(frame);
    setActive(frame);
}

void TabGroups::setActive(ChildFrame* frame)
{
    if (active_ == frame)
        return;
    ChildFrame* old = active_;
    // Stored before the signals, so a slot that asks activeFrame already sees the new frame. The
    // old frame is reported first, unless it is closing.
    active_ = frame;
    if (old && !old->closing())
        emit frameDeactivated(old, old->isVisible(), isActiveTabOfGroup(old));
    if (frame)
        emit frameActivated(frame, frame->isVisible(), isActiveTabOfGroup(frame));
    emit activeFrameChanged(frame);
}

std::vector<ChildFrame*> TabGroups::frames() const
{
    // Groups from left to right, and tabs in their present order, which the user can change by
    // dragging.
    std::vector<ChildFrame*> all;
    for (QTabWidget* group : groups_)
        for (int i = 0; i < group->count(); ++i)
            if (auto* frame = qobject_cast<ChildFrame*>(group->widget(i)))
                all.push_back(frame);
    return all;
}

int TabGroups::groupCount() const { return static_cast<int>(groups_.size()); }

QTabWidget* TabGroups::groupWidget(const ChildFrame* frame) const
{
    for (QTabWidget* group : groups_)
        if (group->indexOf(const_cast<ChildFrame*>(frame)) >= 0)
            return group;
    return nullptr;
}

int TabGroups::groupOf(const ChildFrame* frame) const
{
    QTabWidget* group = groupWidget(frame);
    if (!group)
        return -1;
    return static_cast<int>(std::find(groups_.begin(), groups_.end(), group) - groups_.begin());
}

bool TabGroups::isActiveTabOfGroup(const ChildFrame* frame) const
{
    QTabWidget* group = groupWidget(frame);
    return group && group->currentWidget() == frame;
}

void TabGroups::removeFrame(ChildFrame* frame)
{
    QTabWidget* group = groupWidget(frame);
    if (!group)
        return;
    const bool wasActive = active_ == frame;
    // Cleared before removeTab, whose currentChanged then finds no active frame and activates the
    // neighbouring tab. It also keeps the leaving frame from being reported as deactivated.
    if (wasActive)
        active_ = nullptr;
    group->removeTab(group->indexOf(frame));
    // removeTab does not delete the page or free it from its parent; without this the frame would
    // be destroyed along with an emptied group.
    frame->setParent(nullptr);
    if (group->count() == 0) {
        std::erase(groups_, group);
        // Not deleted at once, because the close may have begun in a signal of this very group.
        group->deleteLater();
        // The rightmost remaining group supplies the successor: with groups 0, 1 and 2, emptying
        // group 1 activates the current tab of the old group 2.
        group = groups_.empty() ? nullptr : groups_.back();
    }
    if (wasActive && group)
        if (auto* next = qobject_cast<ChildFrame*>(group->currentWidget()))
            setActive(next);
    // setActive has announced any successor, so null is sent only when none was found.
    if (wasActive && !active_)
        emit activeFrameChanged(nullptr);
}

bool TabGroups::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* bar = qobject_cast<QTabBar*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (bar && mouse->button() == Qt::MiddleButton) {
            // The filter sits on the tab bar itself, so the position is already in its
            // coordinates; beside the tabs tabAt gives -1.
            const int index = bar->tabAt(mouse->position().toPoint());
            for (QTabWidget* group : groups_)
                if (group->tabBar() == bar && index >= 0)
                    if (auto* frame = qobject_cast<ChildFrame*>(group->widget(index))) {
                        frame->closeFrame();
                        // Leaves at once, since closing the frame may have changed groups_ under
                        // this loop.
                        return true;
                    }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Climbs from the focused widget to its nearest frame. Focus that goes nowhere, or to a widget
// outside the frames, leaves the active frame as it is.
void TabGroups::onFocusChanged(QWidget* now)
{
    for (QWidget* w = now; w; w = w->parentWidget())
        if (auto* frame = qobject_cast<ChildFrame*>(w)) {
            if (groupWidget(frame))
                setActive(frame);
            return;
        }
}

} // namespace qtmfc
