#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QPushButton;
class QStackedWidget;
class QTabWidget;

namespace qtmfc {

class PropertyPage;

// A dialog of pages, shown either as tabs (OK, Cancel, Apply) or as a wizard (Back,
// Next, Finish, Cancel) that shows one page at a time. The pages choose their way
// through the wizard (see PropertyPage): unlike QWizard, the sheet shows a page again
// when the page asks for itself, which a page that walks through several items on one
// page needs. GUI thread only.
class PropertySheet : public QDialog {
    Q_OBJECT
public:
    // The wizard buttons to enable (setWizardButtons): sums of these, as pages have
    // always sent them (0 none, 1 Back, 2 Next, 3 Back and Next, 5 Back and Finish).
    static constexpr int PSWIZB_BACK = 1;
    static constexpr int PSWIZB_NEXT = 2;
    static constexpr int PSWIZB_FINISH = 4;
    // The buttons a page can press (pressButton).
    enum Button : int {
        PSBTN_BACK = 0,
        PSBTN_NEXT = 1,
        PSBTN_FINISH = 2,
        PSBTN_OK = 3,
        PSBTN_APPLYNOW = 4,
        PSBTN_CANCEL = 5,
    };
    // The result of a wizard ended by Finish; the buttons' object names.
    static constexpr int ID_WIZFINISH = 12325;
    static constexpr int ID_WIZBACK = 12323;
    static constexpr int ID_WIZNEXT = 12324;
    static constexpr int ID_APPLY_NOW = 12321;

    PropertySheet(const QString& title, QWidget* parent);
    ~PropertySheet() override;

    // Before the sheet is shown.
    PropertyPage* addPage(std::unique_ptr<PropertyPage> page);
    void setWizardMode(bool wizard);
    bool wizardMode() const noexcept { return wizard_; }

    // Shows the sheet modally from its first page: ID_WIZFINISH, IDOK or IDCANCEL.
    int doModal();

    std::size_t pageCount() const noexcept { return pages_.size(); }
    PropertyPage* page(std::size_t index) const { return pages_.at(index); }
    // Null when no page has that id.
    PropertyPage* pageById(int dialogId) const;
    // Null before the first page was activated.
    PropertyPage* activePage() const;
    int activeIndex() const noexcept { return active_; }
    // Activates the page (its onSetActive may send the sheet elsewhere); false when no
    // page was activated.
    bool setActivePage(std::size_t index);

    // Wizard mode: enables the buttons (PSWIZB_*); with Finish, Finish takes Next's place.
    void setWizardButtons(int flags);
    int wizardButtons() const noexcept { return wizardButtons_; }
    // Presses the button once the events waiting now are handled, as a click would.
    void pressButton(int button);

    // A page's modified flag changed (tab mode: Apply follows the pages).
    void pageModified();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    int indexOf(int dialogId) const;
    void placePages();
    void onNext();
    void onBack();
    void onFinish();
    void onOk();
    bool applyPages();
    void onTabChanged(int index);
    // Activates the page at index, moving by step (+1, -1, or 0 for no direction) past
    // pages that ask to be skipped.
    bool activate(int index, int step);

    bool wizard_ = false;
    bool placed_ = false;
    int active_ = -1;
    int wizardButtons_ = PSWIZB_BACK | PSWIZB_NEXT;
    std::vector<PropertyPage*> pages_;
    QStackedWidget* stack_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
};

} // namespace qtmfc
