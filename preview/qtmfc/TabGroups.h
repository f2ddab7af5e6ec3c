#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QSplitter;
class QTabWidget;

namespace qtmfc {

class ChildFrame;

// The main window's tabbed client area: tab groups side by side, each a row of tabs
// with a close button per tab (a middle click closes a tab too). A new vertical group
// is made on request. One frame at a time is active: the current tab of the group the
// user works in.
class TabGroups : public QWidget {
    Q_OBJECT
public:
    explicit TabGroups(QWidget* parent = nullptr);

    // Adds the frame as a tab of the active group, or of a new group at the right, and
    // makes it active.
    void addFrame(ChildFrame* frame, bool newVerticalGroup = false);
    // Makes the frame the current tab of its group and the active frame.
    void activate(ChildFrame* frame);

    ChildFrame* activeFrame() const { return active_; }
    std::vector<ChildFrame*> frames() const;
    int groupCount() const;
    // The group holding the frame; -1 when none does.
    int groupOf(const ChildFrame* frame) const;
    bool isActiveTabOfGroup(const ChildFrame* frame) const;

signals:
    // visible: the frame is on screen; activeTab: it is the current tab of its group.
    void frameActivated(qtmfc::ChildFrame* frame, bool visible, bool activeTab);
    void frameDeactivated(qtmfc::ChildFrame* frame, bool visible, bool activeTab);
    // The active frame changed (null: none is left).
    void activeFrameChanged(qtmfc::ChildFrame* frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTabWidget* newGroup();
    QTabWidget* groupWidget(const ChildFrame* frame) const;
    void setActive(ChildFrame* frame);
    void removeFrame(ChildFrame* frame);
    void onFocusChanged(QWidget* now);

    QSplitter* splitter_;
    std::vector<QTabWidget*> groups_;
    QPointer<ChildFrame> active_;
};

} // namespace qtmfc
