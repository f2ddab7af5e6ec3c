#pragma once

#include "preview/wizard/attach/LtrhdRows.h"

#include <QTreeView>

#include <memory>
#include <vector>

class CVLJob;
class CheckRowsModel;
class QMenu;

// The letterhead list of the letterhead page: the letterhead mailings of the database,
// ticked for the ones chosen, each with its placement options, changed through the
// row's context menu. The list never changes the job; the page applies the ticked rows.
class CSelectLtrhdsListCtrl : public QTreeView {
    Q_OBJECT
public:
    static constexpr int MENU_ID = 532;
    enum Command : int { CMD_ALL_PAGES = 424, CMD_FIRST_SECTION = 425, CMD_ON_TOP = 429, CMD_LETTERS = 430,
                         CMD_ATTACHMENTS = 431 };
    class GettLtrhdInfProc;

    explicit CSelectLtrhdsListCtrl(QWidget* parent = nullptr);
    ~CSelectLtrhdsListCtrl() override;

    // Lists the database's letterheads anew, the job's ticked. The job must outlive the
    // list.
    void init(CVLJob& job);
    // A listing arrived (records newest first).
    void mergeRows(std::vector<Ipc::PackInfo> records);

    const LtrhdRows& rows() const noexcept { return rows_; }
    bool updating() const;
    const std::shared_ptr<GettLtrhdInfProc>& proc() const noexcept { return proc_; }

    // A click on the row (outside its check box or not) inverts its tick.
    void clickRow(int row);
    void clickColumn(int column);
    // The options menu of the row, open at the global position (non-blocking); null for
    // no row.
    QMenu* openOptionsMenu(int row, const QPoint& globalPos);
    int menuRow() const noexcept { return menuRow_; }
    void setMenuRow(int row) noexcept { menuRow_ = row; }
    // A command of the options menu on menuRow.
    void menuCommand(int command);

private:
    void showRows();

    std::shared_ptr<GettLtrhdInfProc> proc_;
    LtrhdRows rows_;
    CheckRowsModel* model_;
    CVLJob* job_ = nullptr;
    int menuRow_ = -1;
};
