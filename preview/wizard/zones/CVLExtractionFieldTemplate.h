#pragma once

#include "servicelib/cfg/ExtractField.h"

#include <QDialog>

// "Extraction Field Template": ten buttons, each choosing the template of a new field
// and closing the dialog as OK; closing the window cancels.
class CVLExtractionFieldTemplate : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 101;
    // The buttons' ids by choice.
    static const int BUTTON_IDS[10];

    explicit CVLExtractionFieldTemplate(QWidget* parent);

    int DoModal();
    int choice() const noexcept { return choice_; }

    // The field of a choice (FieldTemplates::makeField).
    static Cfg::ExtractField makeField(int choice);

private:
    int choice_ = 0;
};
