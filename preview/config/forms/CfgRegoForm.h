#pragma once

#include "preview/config/forms/CfgFormViewTmpl.h"
#include "preview/config/forms/ValueUIButton.h"

#include <string>

class QLineEdit;
class QPushButton;

// The Registration page (form 113): the e-mail under which the node is registered (own
// or inherited), "Register Node..." through the user registration dialog, and "x",
// which drops the node's own e-mail so that it inherits its parent's again.
class CfgRegoForm : public CfgFormViewTmpl<RegItem> {
    Q_OBJECT
public:
    static constexpr int FORM_ID = 113;
    static constexpr int EMAIL_ID = 1293;
    static constexpr int REGISTER_ID = 1344;
    static constexpr int DELETE_ID = 1484;
    static constexpr int REGISTER_SWITCH = 27;
    static constexpr const char* DELETE_QUESTION =
        "You are about to delete the registration information for the selected node";
    static constexpr const char* DELETE_CAPTION = "Delete Registration?";

    explicit CfgRegoForm(QWidget* parent = nullptr);

    void showPart() override;
    void updateInfImpl() override;
    bool hasChanges() const override { return registerButton->pendingState() != 0; }

    void onRegister();
    void onDelete();

    QLineEdit* email;
    CfgUI::ValueUIBtn<std::string>* registerButton;
    QPushButton* deleteButton;

protected:
    void unbindControls() override { registerButton->unbind(); }

private:
    void display();
};
