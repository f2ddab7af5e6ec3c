#pragma once

#include "preview/mailings/PackFrameI.h"
#include "preview/qtmfc/ChildFrame.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CPackViewSplitterBase;
class QLabel;
class QStatusBar;
class QToolBar;

namespace qtmfc {
class Document;
class View;
} // namespace qtmfc

// The window of one mailing: its toolbar and options pane along the top, the letters
// list on the left, the page preview on the right over the documents list of the
// current letter, and a status bar. The template's view is the letters list; the frame
// makes the other two views for the same document. Page and zoom commands go to the
// preview and Delete Letter(s) to the letters list, whichever view has the focus.
class CPackFrame : public qtmfc::ChildFrame, public PackFrameI {
    Q_OBJECT
public:
    using ViewFactory = std::function<std::unique_ptr<qtmfc::View>(qtmfc::Document&)>;

    static constexpr int LETTERS_PANE_WIDTH = 300;
    // What a column adds to the letters pane beyond its width (its margins).
    static constexpr int COLUMN_MARGIN = 23;

    // Command ids of the window.
    static constexpr int ID_PREV_PAGE = 209;
    static constexpr int ID_NEXT_PAGE = 210;
    static constexpr int ID_LAST_PAGE = 211;
    static constexpr int ID_FIRST_PAGE = 240;
    static constexpr int ID_ZOOM_IN = 212;
    static constexpr int ID_ZOOM_OUT = 213;
    static constexpr int ID_ACTUAL_SIZE = 214;
    static constexpr int ID_FIT_WINDOW = 216;
    static constexpr int ID_FIT_WIDTH = 217;
    static constexpr int ID_FIT_HEIGHT = 218;
    static constexpr int ID_DELETE_LETTERS = 256;
    static constexpr int ID_VIEW_TOOLBAR = 59392;
    static constexpr int ID_VIEW_ADDRESS_BAR = 252;
    static constexpr int ID_VIEW_STATUS_BAR = 59393;
    static constexpr int ID_PRINT = 57607;
    static constexpr int ID_UPDATE_STATUS = 404;
    static constexpr int ID_PRICE_ESTIMATE = 411;
    // The page and zoom commands the preview handles.
    static const std::vector<int>& pageCommands();

    // The factories make the preview and the documents list once the letters list
    // arrives.
    CPackFrame(ViewFactory pageView, ViewFactory docsView);
    ~CPackFrame() override;

    // --- what the document asks of the frame
    CPackOptsPane* optsPane() override { return pane_; }
    void setLettersPaneSize(int size) override;
    void setDocsPaneSize(int size) override;
    void showOptsPane(bool show) override;
    void recalcLayout() override;
    void runCommand(int id) override;
    bool canCloseFrame() override;

    // --- the panes
    CPackViewSplitterBase& lettersSplitter() { return *lettersSplitter_; }
    CPackViewSplitterBase& previewSplitter() { return *previewSplitter_; }
    qtmfc::View* pageView() const;
    qtmfc::View* docsView() const;
    QToolBar& toolBar() { return *toolBar_; }
    QStatusBar& statusBar() { return *statusBar_; }
    // The texts of the status bar's three panes, and the icon id of the first (0: none).
    QString statusText(int pane) const;
    int statusIconId() const noexcept { return statusIcon_; }
    // Computes the status bar's panes again (the command refresh does it too).
    void refreshStatus();

    // Width of the letters list's column 0 and its columns 1 to n − 1 that are shown,
    // each with its margin.
    static int lettersWidth(const std::vector<int>& widths, std::size_t n);
    // What a double click on the bars does; flag: the bar was moved away from its
    // preferred size.
    void onLettersBar(bool movedAway);
    void onDocumentsBar(bool movedAway);

protected:
    void placeView(qtmfc::View* view) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void addCommands();
    void forwardCommand(int id, std::function<qtmfc::View*()> target);
    void addToggle(int id, QWidget* widget);
    void buildToolBar();
    void buildStatusBar();

    ViewFactory makePageView_;
    ViewFactory makeDocsView_;
    QToolBar* toolBar_;
    CPackOptsPane* pane_;
    CPackViewSplitterBase* lettersSplitter_;
    CPackViewSplitterBase* previewSplitter_;
    QStatusBar* statusBar_;
    QLabel* statusIconLabel_ = nullptr;
    std::vector<QLabel*> statusPanes_;
    int statusIcon_ = 0;
    QPointer<qtmfc::View> pageView_;
    QPointer<qtmfc::View> docsView_;
    bool created_ = false;
};
