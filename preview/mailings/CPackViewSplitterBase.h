#pragma once

#include <QSplitter>

#include <functional>

// A splitter of two panes (side by side or one over the other) that remembers the size
// its user or its owner prefers for one of them, and tells its owner about a double
// click on its handle: true when the handle was moved away from the preferred size.
// Side by side the size is the first pane's width; one over the other it is the second
// pane's height.
class CPackViewSplitterBase : public QSplitter {
    Q_OBJECT
public:
    using DoubleClick = std::function<void(bool movedAway)>;

    CPackViewSplitterBase(Qt::Orientation orientation, int preferredSize, DoubleClick onDoubleClick,
                          QWidget* parent = nullptr);
    ~CPackViewSplitterBase() override;

    int preferredSize() const noexcept { return preferred_; }
    // Stores the size and lays the panes out by it.
    void setPreferredSize(int size);
    // The size setPreferredSize compares with: the first pane's width side by side, the
    // second pane's height otherwise.
    int currentSize() const;
    // What a double click on the handle does (tests call it directly).
    void handleDoubleClicked();

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyPreferred();

    int preferred_;
    DoubleClick onDoubleClick_;
    bool applied_ = false;
};
