#pragma once

#include "preview/config/forms/CfgFormViewTmpl.h"
#include "preview/config/forms/ValueUICombo.h"

#include <string>

class QDateTimeEdit;

// The purchase order page (form 118): the node's order code and the date until which it
// is valid. The date can be picked only while the code is the node's own and not empty;
// a node without a code is offered a date 30 days ahead.
class CfgPOForm : public CfgFormViewTmpl<POItem> {
    Q_OBJECT
public:
    static constexpr int FORM_ID = 118;
    static constexpr int CODE_ID = 1537;
    static constexpr int CODE_LABEL_ID = 1554;
    static constexpr int EXPIRY_ID = 1539;
    static constexpr int CODE_SWITCH = 74;
    static constexpr int DAYS_AHEAD = 30;

    explicit CfgPOForm(QWidget* parent = nullptr);

    void showPart() override;
    void updateInfImpl() override;
    bool hasChanges() const override;

    CfgUI::ValUI<std::string>* code() const noexcept { return code_; }
    QDateTimeEdit* expiry() const noexcept { return expiry_; }
    bool dateChanged() const noexcept { return dateChanged_; }

protected:
    void unbindControls() override { code_->unbind(); }

private:
    void onCodeEdited();
    bool codeInherited() const;

    CfgUI::ValUI<std::string>* code_;
    QDateTimeEdit* expiry_;
    bool dateChanged_ = false;
};

// Seconds since 1970 of a picked local date and time; 0 for an invalid one or one in 1970
// or before.
long long expiryFromPicked(const QDateTime& picked);
