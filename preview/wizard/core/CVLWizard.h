#pragma once

#include "preview/wizard/core/CWizSheetBase.h"
#include "preview/wizard/core/ExtrProc.h"

#include <memory>

class CVLJob;

// The mailing wizard: a wizard sheet titled "Wizard" over a copy of a mailing. Its start
// page chooses what the mailing becomes (letters whose fields are extracted, an
// attachment or a letterhead) and whether the attachments and letterhead pages follow
// the address page; its finish starts that work in a modeless progress dialog that
// outlives the sheet and hands the prepared mailing back to the mailing window.
class CVLWizard : public CWizSheetBase {
    Q_OBJECT
public:
    // The start page's choices (the ids of its radio buttons).
    static constexpr int CHOICE_LETTERS = 1051;
    static constexpr int CHOICE_ATTACHMENT = 1052;
    static constexpr int CHOICE_LETTERHEAD = 1054;
    static constexpr const char* TITLE = "Wizard";

    CVLWizard(QWidget* parent, std::shared_ptr<CVLJob> job);
    ~CVLWizard() override;

    int choice() const noexcept { return choice_; }
    void setChoice(int choice) noexcept { choice_ = choice; }
    void setAddLetterhead(bool add) noexcept { addLetterhead_ = add; }
    void setAddAttachments(bool add) noexcept { addAttachments_ = add; }
    QWidget* parentWindow() const noexcept { return parent_; }

    // Whether the start page's Next goes on to the address page: only for letters, and
    // then unless the preset rules chose the preset ("Auto", the first entry). Otherwise
    // the start page finishes the wizard at once.
    static bool startLeadsToAddressPage(int choice, bool usePresetRules, int presetIndex);

    int endButton() const override;
    bool addLetterhead() const override { return addLetterhead_; }
    bool addAttachments() const override { return addAttachments_; }
    // Starts the work of the choice; true, so that the wizard closes while it goes on.
    bool onFinish() override;

    // Who receives the prepared mailing (handBackWizardJob unless set).
    void setHandBack(ExtrProc::HandBack handBack) { handBack_ = std::move(handBack); }

protected:
    virtual void OnLettersExtract();
    virtual void OnAttchSave();
    virtual void OnLetterheadSave();

private:
    void saveAs(int kind);

    int choice_ = CHOICE_LETTERS;
    bool addLetterhead_ = false;
    bool addAttachments_ = false;
    QWidget* parent_;
    ExtrProc::HandBack handBack_;
};
