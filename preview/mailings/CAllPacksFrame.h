#pragma once

#include "preview/app/FolderListFrame.h"
#include "preview/mailings/AllPacksWindowI.h"
#include "preview/qtmfc/ChildFrame.h"

#include <QPointer>

#include <utility>

class CAllPacksMFCDoc;
class CAllPacksView;
class QListWidget;
class QSplitter;

namespace qtmfc {
class TabGroups;
}

// The all-mailings window: the folder list at the left, the mailing list at the right.
// Picking a folder switches the document to it; the list's commands reach the list
// also while the folder list has the focus; hidden behind another tab the document
// stops loading and watching, and it loads again when the window comes back.
class CAllPacksFrame : public qtmfc::ChildFrame, public FolderListFrame, public AllPacksWindowI {
    Q_OBJECT
public:
    // The folder list's object name (its pane id).
    static constexpr const char* FOLDER_LIST_ID = "59648";
    // The icon spacing of the folder list; its pane is one and a half of it wide.
    static constexpr int ICON_SPACING = 75;
    static constexpr int FOLDER_ICON_SIZE = 64;
    // Each folder item sits this much below where the list would put it.
    static constexpr int FOLDER_ITEM_DROP = 20;

    CAllPacksFrame();
    ~CAllPacksFrame() override;

    // The folder pane's and the list pane's widths for a frame of this width: the list
    // gets what is left, 0 when the frame is not wider than the folder pane.
    static std::pair<int, int> initialPaneWidths(int frameWidth);

    // Follows the activation of this frame among the tab groups (the main window's are
    // found when the frame is made).
    void watch(qtmfc::TabGroups& groups);

    int getCurrFolder() const override;
    // Selects the folder as the program (not the user) does: for the search folder that
    // asks for new criteria.
    void setCurrFolder(int folder) override;
    bool folderSetByProgram() const noexcept { return folderSetByProgram_; }

    int rowsPerPage() const override;
    void addItems(const PackInfoSet& added, const PackInfoSet& updated, const PackInfoSet& removed,
                  bool reset) override;
    QWidget* frameWidget() const override { return const_cast<CAllPacksFrame*>(this); }

    QListWidget* folderList() const noexcept { return folders_; }
    QSplitter* splitter() const noexcept { return splitter_; }
    CAllPacksView* list() const;
    CAllPacksMFCDoc* allPacksDoc() const;

protected:
    void placeView(qtmfc::View* view) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillFolderList();
    void selectFolder(int folder);
    void onFolderSelected(int folder);
    void onActivated(qtmfc::ChildFrame* frame);
    void onDeactivated(qtmfc::ChildFrame* frame, bool visible, bool activeTab);
    int openingKind() const;

    QSplitter* splitter_;
    QListWidget* folders_;
    QPointer<qtmfc::TabGroups> groups_;
    bool folderSetByProgram_ = false;
};
