#pragma once

#include "preview/shell/CVLYesNoCancelDlg.h"

// A three-way question whose title and two answers come from a dialog template: doModal
// gives 6 (the first answer), 7 (the second) or 2 (Cancel, or the window closed).
class CleanDBMsgDlg : public CVLYesNoCancelDlg {
    Q_OBJECT
public:
    // "Backup & Clean Database": 6 "Backup && Clean", 7 "Clean Only", Cancel.
    static constexpr int BACKUP_CLEAN_DB_ID = 292;

    // Throws std::invalid_argument for a template the program does not have.
    CleanDBMsgDlg(int templateId, QWidget* parent = nullptr);
};
