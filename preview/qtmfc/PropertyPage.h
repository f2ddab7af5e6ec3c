#pragma once

#include <QString>
#include <QWidget>

namespace qtmfc {

class PropertySheet;

// One page of a PropertySheet, made by its caller and handed to the sheet, which owns it
// from then on. The handlers run on the GUI thread, called by the sheet:
// - onInitDialog once, before the page is first activated;
// - onSetActive each time the page is about to be shown: DEFAULT shows it, SKIP moves on
//   in the direction of travel (or stays where the sheet was), a page id shows that
//   page instead;
// - onKillActive before the page is left: false keeps it;
// - onWizardNext and onWizardBack (wizard mode): the id of the page to show (its own id
//   shows and activates this page again), STAY, or DEFAULT to move by the sheet's order;
// - onWizardFinish (wizard mode): true ends the sheet with ID_WIZFINISH;
// - onApply (tab mode, OK and Apply): false keeps the sheet open.
class PropertyPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int DEFAULT = 0;
    static constexpr int STAY = -1;
    static constexpr int SKIP = -1;

    // The dialog id (also the object name, by which tests find the page) and the caption
    // of its tab.
    PropertyPage(int dialogId, const QString& caption);
    ~PropertyPage() override;

    int dialogId() const noexcept { return dialogId_; }
    const QString& caption() const noexcept { return caption_; }
    // The sheet the page was added to; null before.
    PropertySheet* sheet() const noexcept { return sheet_; }

    virtual void onInitDialog() {}
    virtual int onSetActive() { return DEFAULT; }
    virtual bool onKillActive() { return true; }
    virtual int onWizardNext() { return DEFAULT; }
    virtual int onWizardBack() { return DEFAULT; }
    virtual bool onWizardFinish() { return true; }
    virtual bool onApply() { return true; }

    // Tab mode: a changed page enables Apply.
    void setModified(bool modified);
    bool isModified() const noexcept { return modified_; }
    bool initialised() const noexcept { return initialised_; }

private:
    friend class PropertySheet;

    const int dialogId_;
    const QString caption_;
    PropertySheet* sheet_ = nullptr;
    bool initialised_ = false;
    bool modified_ = false;
};

} // namespace qtmfc
