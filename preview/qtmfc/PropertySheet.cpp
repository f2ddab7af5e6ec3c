/*
 * Runs a dialog of pages as tabs or as a wizard. Pages collect in pages_, move into the tab or
 * stack widget once, and from then on active_ holds the index of the page in use. Buttons, tab
 * clicks and setActivePage all end in activate, which lets the pages' onSetActive answers decide
 * where the sheet lands. Pages must be added and the mode chosen before the first show or
 * setActivePage, since placement happens only once.
 */
#include "preview/qtmfc/PropertySheet.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/PropertyPage.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qtmfc {

namespace {

QPushButton* makeButton(const QString& text, int id, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    // Without this, a focused button would take over as the default, and Enter would no longer
    // press the one chosen with setDefault.
    button->setAutoDefault(false);
    return button;
}

} // namespace

PropertySheet::PropertySheet(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    stack_ = new QStackedWidget(this);
    tabs_ = new QTabWidget(this);
    back_ = makeButton(QStringLiteral("< Back"), ID_WIZBACK, this);
    next_ = makeButton(QStringLiteral("Next >"), ID_WIZNEXT, this);
    finish_ = makeButton(QStringLiteral("Finish"), ID_WIZFINISH, this);
    ok_ = makeButton(QStringLiteral("OK"), IDOK, this);
    cancel_ = makeButton(QStringLiteral("Cancel"), IDCANCEL, this);
    apply_ = makeButton(QStringLiteral("Apply"), ID_APPLY_NOW, this);
    connect(back_, &QPushButton::clicked, this, &PropertySheet::onBack);
    connect(next_, &QPushButton::clicked, this, &PropertySheet::onNext);
    connect(finish_, &QPushButton::clicked, this, &PropertySheet::onFinish);
    connect(ok_, &QPushButton::clicked, this, &PropertySheet::onOk);
    connect(cancel_, &QPushButton::clicked, this, &PropertySheet::reject);
    connect(apply_, &QPushButton::clicked, this, [this] { applyPages(); });
    connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::onTabChanged);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {back_, next_, finish_, ok_, cancel_, apply_})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stack_, 1);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    setWizardMode(false);
}

PropertySheet::~PropertySheet() = default;

PropertyPage* PropertySheet::addPage(std::unique_ptr<PropertyPage> page)
{
    // Ownership passes from the unique_ptr to the Qt parent, so the returned pointer lives as long
    // as the sheet.
    PropertyPage* added = page.release();
    added->sheet_ = this;
    added->setParent(this);
    added->hide();
    pages_.push_back(added);
    return added;
}

void PropertySheet::setWizardMode(bool wizard)
{
    wizard_ = wizard;
    stack_->setVisible(wizard);
    tabs_->setVisible(!wizard);
    for (QPushButton* button : {back_, next_, finish_})
        button->setVisible(wizard);
    for (QPushButton* button : {ok_, apply_})
        button->setVisible(!wizard);
    apply_->setEnabled(false);
    if (wizard)
        setWizardButtons(wizardButtons_);
    else
        ok_->setDefault(true);
}

int PropertySheet::doModal()
{
    setModal(true);
    return exec();
}

PropertyPage* PropertySheet::pageById(int dialogId) const
{
    const int index = indexOf(dialogId);
    return index < 0 ? nullptr : pages_[static_cast<std::size_t>(index)];
}

PropertyPage* PropertySheet::activePage() const
{
    return active_ < 0 ? nullptr : pages_[static_cast<std::size_t>(active_)];
}

int PropertySheet::indexOf(int dialogId) const
{
    for (std::size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->dialogId() == dialogId)
            return static_cast<int>(i);
    return -1;
}

void PropertySheet::placePages()
{
    if (placed_)
        return;
    placed_ = true;
    for (PropertyPage* page : pages_) {
        if (wizard_) {
            stack_->addWidget(page);
        } else {
            // The first tab added becomes current and would emit currentChanged, activating page 0
            // through onTabChanged before anyone asked for it.
            const QSignalBlocker quiet(tabs_);
            tabs_->addTab(page, page->caption());
        }
    }
}

void PropertySheet::showEvent(QShowEvent* event)
{
    // Only the first show starts at page 0. An earlier setActivePage has already placed the pages,
    // so its choice stands, and showing the sheet again keeps the page it had.
    if (!placed_) {
        placePages();
        if (!pages_.empty())
            setActivePage(0);
    }
    QDialog::showEvent(event);
}

bool PropertySheet::setActivePage(std::size_t index)
{
    placePages();
    if (index >= pages_.size())
        return false;
    // Only tab mode asks the page being left, and activating the current page again does not count
    // as leaving it.
    if (!wizard_ && active_ >= 0 && static_cast<std::size_t>(active_) != index && !activePage()->onKillActive())
        return false;
    return activate(static_cast<int>(index), 0);
}

// Tries pages until one answers DEFAULT; active_ changes only then, so a failed move leaves the
// sheet where it was. With three pages, Next from page 0 tries 1; if that skips, 2; if that skips
// too, index 3 is out of range and the answer is false, with page 0 still active.
bool PropertySheet::activate(int index, int step)
{
    // Every page may send the sheet on once; more than that is a loop of pages.
    for (std::size_t hops = 0; hops <= pages_.size(); ++hops) {
        if (index < 0 || static_cast<std::size_t>(index) >= pages_.size())
            return false;
        PropertyPage* page = pages_[static_cast<std::size_t>(index)];
        if (!page->initialised_) {
            // Set before the call, so that a handler which activates pages itself cannot start a
            // second onInitDialog for this page.
            page->initialised_ = true;
            page->onInitDialog();
        }
        const int answer = page->onSetActive();
        if (answer == PropertyPage::DEFAULT) {
            active_ = index;
            if (wizard_) {
                stack_->setCurrentWidget(page);
                page->show();
            } else {
                // active_ is already up to date; the blocker keeps this tab switch from coming
                // back through onTabChanged.
                const QSignalBlocker quiet(tabs_);
                tabs_->setCurrentWidget(page);
            }
            return true;
        }
        if (answer == PropertyPage::SKIP) {
            if (step == 0)
                return false;
            index += step;
        } else {
            // An unknown id gives -1, which ends the move on the next round. The step is kept, so
            // a page reached this way can still skip onwards.
            index = indexOf(answer);
        }
    }
    return false;
}

void PropertySheet::setWizardButtons(int flags)
{
    // Kept in tab mode too, where nothing is shown; setWizardMode(true) applies the stored flags
    // later.
    wizardButtons_ = flags;
    if (!wizard_)
        return;
    const bool finish = (flags & PSWIZB_FINISH) != 0;
    back_->setEnabled((flags & PSWIZB_BACK) != 0);
    // Next and Finish share one place. Flags 5 (1 + 4) enable Back and show Finish as the default;
    // flags 3 (1 + 2) show Next instead, and flags 0 leave Next visible but disabled.
    next_->setVisible(!finish);
    next_->setEnabled((flags & PSWIZB_NEXT) != 0);
    finish_->setVisible(finish);
    finish_->setEnabled(finish);
    (finish ? finish_ : next_)->setDefault(true);
}

void PropertySheet::pressButton(int button)
{
    // Queued, so a page may press a button from inside its own handler without starting a move
    // within the one under way. With the sheet as context, the call is dropped if the sheet is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, button] {
            switch (button) {
            case PSBTN_BACK: onBack(); break;
            case PSBTN_NEXT: onNext(); break;
            case PSBTN_FINISH: onFinish(); break;
            case PSBTN_OK: onOk(); break;
            case PSBTN_APPLYNOW: applyPages(); break;
            case PSBTN_CANCEL: reject(); break;
            default: break;
            }
        },
        Qt::QueuedConnection);
}

void PropertySheet::onNext()
{
    PropertyPage* page = activePage();
    if (!wizard_ || !page)
        return;
    const int answer = page->onWizardNext();
    if (answer == PropertyPage::STAY)
        return;
    // On the last page active_ + 1 is out of range, so activate refuses and the sheet stays. A
    // page naming its own id gets onSetActive again, but not onInitDialog.
    activate(answer == PropertyPage::DEFAULT ? active_ + 1 : indexOf(answer), +1);
}

void PropertySheet::onBack()
{
    PropertyPage* page = activePage();
    if (!wizard_ || !page)
        return;
    const int answer = page->onWizardBack();
    if (answer == PropertyPage::STAY)
        return;
    activate(answer == PropertyPage::DEFAULT ? active_ - 1 : indexOf(answer), -1);
}

void PropertySheet::onFinish()
{
    PropertyPage* page = activePage();
    // A queued press can arrive after the sheet has closed; the visibility check keeps it from
    // ending the sheet twice.
    if (!wizard_ || !isVisible())
        return;
    if (page && !page->onWizardFinish())
        return;
    done(ID_WIZFINISH);
}

void PropertySheet::onOk()
{
    if (!isVisible())
        return;
    if (wizard_) {
        done(IDOK);
        return;
    }
    if (PropertyPage* page = activePage(); page && !page->onKillActive())
        return;
    if (applyPages())
        done(IDOK);
}

// Asks the pages in order and stops at the first refusal. Pages never activated are left out, as
// their onInitDialog has not run. The modified flags are cleared only once all have agreed, so
// after a refusal Apply stays as it was.
bool PropertySheet::applyPages()
{
    for (PropertyPage* page : pages_) {
        if (page->initialised() && !page->onApply())
            return false;
    }
    for (PropertyPage* page : pages_)
        page->modified_ = false;
    apply_->setEnabled(false);
    return true;
}

void PropertySheet::pageModified()
{
    // Recomputed over all pages, so one page clearing its flag does not disable Apply while
    // another is still modified.
    bool any = false;
    for (PropertyPage* page : pages_)
        any = any || page->isModified();
    apply_->setEnabled(any);
}

// The tab has already switched when this runs, so a refusal by the old or the new page has to
// switch it back, silently. Tab indexes match pages_ because placePages adds the tabs in that
// order.
void PropertySheet::onTabChanged(int index)
{
    if (index < 0 || index == active_)
        return;
    if (active_ >= 0 && !activePage()->onKillActive()) {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(active_);
        return;
    }
    if (!activate(index, 0)) {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(active_);
    }
}

// QDialog also sends Escape and the window's close button here, so they answer IDCANCEL like the
// Cancel button.
void PropertySheet::reject()
{
    done(IDCANCEL);
}

} // namespace qtmfc
