/*
 * Turns progress reports from any thread into widget changes on the GUI thread. A report passes
 * through reports_, whose poster wraps it in an UpdateEvent; customEvent hands that to onUpdate,
 * which redraws the text and the bar. Showing the window posts a second kind of event, from which
 * onShown starts the work. Both the modeless and the modal close end in onWindowDestroyed, which
 * runs the close action once and parks the dialog. The flags shared with the workers live in
 * ProgressReports, while the widgets and highestPercent_ are touched by the GUI thread alone.
 */
#include "preview/shell/ProgressDlgAsync.h"

#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/ProgressPlacement.h"
#include "preview/shell/StringConv.h"
#include "shared/ipc/IpcLog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <exception>
#include <thread>

namespace {

// Registered on the first call and the same value ever after. The update type below works alike
// and may be first asked for on a worker thread, which the guarded initialisation of a local
// static allows.
QEvent::Type shownEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type updateEventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Built from the width and height because QRect::right() is one less than the edge: left 10 with
// width 100 gives 110 here, where right() would say 109.
WinRect toWinRect(const QRect& rect) { return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}; }

QString idName(int id) { return QString::number(id); }

} // namespace

// Carries one packed update across threads. The text pointer owns nothing: the string is held by
// the queue in ProgressReports, so it must be read before dropOldestText is called for this event.
class ProgressDlgAsync::UpdateEvent : public QEvent {
public:
    UpdateEvent(std::uint32_t update, const std::string* text) : QEvent(updateEventType()), update(update), text(text) {}
    const std::uint32_t update;
    const std::string* const text;
};

ProgressDlgAsync* ProgressDlgAsync::create(const QString& title, QWidget* parent, const QString& cancelConfirmText)
{
    auto* dialog = new ProgressDlgAsync(title, parent, cancelConfirmText);
    if (qtmfc::AppBase* app = qtmfc::AppBase::inst())
        app->progressDlgs().insert(dialog);
    return dialog;
}

// No QObject parent: a parent would delete the dialog with its own window, while
// workers may still hold the dialog's pointer. The parent only places and owns the
// window on screen.
ProgressDlgAsync::ProgressDlgAsync(const QString& title, QWidget* parent, const QString& cancelConfirmText)
    : QDialog(nullptr),
      title_(title),
      cancelConfirmText_(cancelConfirmText),
      closeText_(QStringLiteral("Close")),
      parent_(parent),
      reports_(std::make_shared<ProgressReports>([this](std::uint32_t update, const std::string* text) {
          // Runs on the reporting thread. postEvent may be called from there and takes ownership
          // of the event; the captured pointer stays good because the destructor detaches this
          // poster first.
          QCoreApplication::postEvent(this, new UpdateEvent(update, text));
      }))
{
    setObjectName(idName(DIALOG_ID));
    setWindowTitle(QStringLiteral("Progress"));
    text_ = new QLabel(this);
    text_->setObjectName(idName(TEXT_ID));
    text_->setWordWrap(true);
    text_->setMinimumSize(340, 48);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(idName(BAR_ID));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    button_ = new QPushButton(QStringLiteral("Cancel"), this);
    button_->setObjectName(idName(BUTTON_ID));
    // A QDialog would otherwise let Enter press this button as its default one and so cancel the
    // work.
    button_->setAutoDefault(false);
    connect(button_, &QPushButton::clicked, this, &ProgressDlgAsync::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(button_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
}

ProgressDlgAsync::~ProgressDlgAsync()
{
    // Before QObject drops the events still posted to this dialog: after this no
    // worker posts another one.
    reports_->detach();
    if (qtmfc::AppBase* app = qtmfc::AppBase::inst())
        app->progressDlgs().erase(this);
}

bool ProgressDlgAsync::initDialog()
{
    // Set even when the work is already over, because showModeless then calls closeWindow, which
    // does nothing while this is false.
    windowMade_ = true;
    if (reports_->done())
        return false;
    setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    bar_->setRange(0, 100);
    setWindowTitle(title_);
    text_->setText(title_);
    return true;
}

void ProgressDlgAsync::showModeless(bool placeAtCorner)
{
    // Before initDialog, since closeWindow reads this flag to choose between hiding the window and
    // ending a modal loop.
    reports_->markModeless();
    if (!initDialog()) {
        closeWindow();
        return;
    }
    if (parent_) {
        // The window stays above its parent's and goes away with it from the screen.
        winId();
        // winId() has created the native window, so this dialog's windowHandle() is not null here;
        // the parent's may still be.
        if (QWidget* top = parent_->window(); top->windowHandle())
            windowHandle()->setTransientParent(top->windowHandle());
    }
    if (placeAtCorner && parent_) {
        // The layout's size is needed now, as the placement is computed from the dialog's width
        // and height.
        adjustSize();
        std::size_t count = 1;
        if (qtmfc::AppBase* app = qtmfc::AppBase::inst())
            count = app->progressDlgs().size();
        // Before it is first shown the window manager has not framed the dialog yet: its
        // frame is taken to be the one the parent window got, so that stacked dialogs
        // do not hide each other's title bars.
        const QWidget* top = parent_->window();
        const QRect topFrame = top->frameGeometry();
        const QRect topInner = top->geometry();
        // The thickness of the parent's frame on each side: a frame starting at x 100 around
        // contents starting at 108 gives a left margin of 8. Both rectangles use QRect's edges, so
        // the missing one cancels out.
        const QMargins frame(topInner.left() - topFrame.left(), topInner.top() - topFrame.top(),
                             topFrame.right() - topInner.right(), topFrame.bottom() - topInner.bottom());
        const QRect dialogFrame = isVisible() ? frameGeometry() : geometry().marginsAdded(frame);
        const WinPos pos = cornerPlacement(toWinRect(dialogFrame), toWinRect(topFrame), count);
        move(pos.x, pos.y);
    }
    show();
}

int ProgressDlgAsync::doModal()
{
    if (!initDialog()) {
        // No modal loop is running that done() could end, so the closing steps are called directly
        // and onClose still runs.
        onWindowDestroyed();
        return reports_->cancelled() ? qtmfc::IDCANCEL : qtmfc::IDOK;
    }
    setWindowModality(Qt::ApplicationModal);
    const int result = exec();
    onWindowDestroyed();
    return result;
}

bool ProgressDlgAsync::setProgress(int percent, const std::string& text, bool cancelAllowed)
{
    return reports_->setProgress(percent, text, cancelAllowed);
}

void ProgressDlgAsync::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Set before the work is started, because setProgress queues nothing while the window counts
    // as hidden.
    reports_->setShown(true);
    // Posted rather than called, so that the show event is finished before the work begins. If the
    // window is shown twice before the event arrives, the second event finds onShow empty.
    if (onShow)
        QCoreApplication::postEvent(this, new QEvent(shownEventType()));
}

void ProgressDlgAsync::hideEvent(QHideEvent* event)
{
    // While hidden, setProgress still answers whether to go on but queues no text.
    reports_->setShown(false);
    QDialog::hideEvent(event);
}

void ProgressDlgAsync::customEvent(QEvent* event)
{
    if (event->type() == shownEventType())
        onShown();
    else if (event->type() == updateEventType())
        onUpdate(static_cast<const UpdateEvent&>(*event));
}

void ProgressDlgAsync::onShown()
{
    auto action = std::move(onShow);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly; this is
    // what makes the action run once.
    onShow = nullptr;
    if (!action)
        return;
    bool failed = false;
    try {
        action();
    } catch (const std::exception& e) {
        failed = true;
        Ipc::detail::logLine(LogPriority::Error, "Progresss dialog rasied exception on show. ", e.what());
        // The dialog stays, finished, with the failure as its last text.
        setProgress(100, std::string("Processing failed.\n\n") + e.what(), true);
        // After setProgress, which refuses reports once the work is marked done.
        finish();
    }
    // An action that did all its work before returning closes the window here, without waiting for
    // the queued end message. The failed flag is needed because finish() above also sets done.
    if (!failed && reports_->done() && windowMade_ && !reports_->destroyed())
        closeWindow();
}

void ProgressDlgAsync::onUpdate(const UpdateEvent& update)
{
    // For example 0x10032 splits into TEXT and 50 percent.
    const std::uint32_t code = update.update & ProgressReports::CODE_MASK;
    const int percent = static_cast<int>(update.update & ProgressReports::PERCENT_MASK);
    switch (code) {
    case ProgressReports::TEXT:
    case ProgressReports::TEXT_NO_CANCEL:
        if (!reports_->destroyed()) {
            // Of several reports waiting, only the newest is drawn: the others would be
            // replaced before anyone could read them, and drawing each one held up work
            // that reports every page.
            highestPercent_ = ProgressReports::barPosition(highestPercent_, percent);
            // This message's own text is still counted, so 1 means nothing newer waits. With 40,
            // 70 and 60 percent queued, the first two only raise highestPercent_, and the third
            // draws its text with the bar at 70.
            if (reports_->pendingTexts() <= 1) {
                text_->setText(fromUtf8(update.text ? *update.text : std::string()));
                bar_->setValue(ProgressReports::barPosition(bar_->value(), highestPercent_));
            }
            // Outside the check above, so a report that is not drawn still disables the button. A
            // later TEXT does not enable it again; FINISHED does.
            if (code == ProgressReports::TEXT_NO_CANCEL)
                button_->setEnabled(false);
        }
        break;
    case ProgressReports::FINISHED:
        reports_->markDone();
        if (reports_->destroyed())
            break;
        if (reports_->cancelled()) {
            closeWindow();
        } else {
            bar_->setValue(100);
            // The button stays connected to reject, which closes the window at once when the work
            // is done.
            button_->setText(closeText_);
            button_->setEnabled(true);
        }
        break;
    case ProgressReports::CLOSE_NOW:
        reports_->markDone();
        if (!reports_->destroyed())
            closeWindow();
        break;
    default: break;
    }
    // Also for a destroyed window: each message with a text removes one entry, which keeps the
    // queue's front in step with the next message.
    if (update.text)
        reports_->dropOldestText();
}

void ProgressDlgAsync::reject()
{
    if (reports_->destroyed())
        return;
    if (reports_->done()) {
        closeWindow();
        return;
    }
    if (!cancelConfirmText_.isEmpty()) {
        // Without an application no question can be asked, and the cancel goes ahead.
        int answer = qtmfc::IDOK;
        if (qtmfc::AppBase* app = qtmfc::AppBase::inst()) {
            qtmfc::Prompt ask;
            ask.caption = QCoreApplication::applicationName();
            ask.text = cancelConfirmText_;
            ask.icon = qtmfc::PromptIcon::Question;
            ask.buttons = qtmfc::PromptButtons::OkCancel;
            answer = app->prompts().show(ask, this);
        }
        // The work may have ended while the question was open.
        if (reports_->done()) {
            closeWindow();
            return;
        }
        if (answer != qtmfc::IDOK)
            return;
    }
    // Only a request: the window stays open until the work, told by setProgress returning false,
    // ends and its end message closes it.
    reports_->markCancelled();
    button_->setText(QStringLiteral("Cancelling..."));
    button_->setEnabled(false);
}

void ProgressDlgAsync::closeWindow()
{
    // Stops a second close, for instance when an end message arrives after onShown has already
    // closed the window.
    if (!windowMade_ || reports_->destroyed())
        return;
    if (reports_->modeless()) {
        hide();
        onWindowDestroyed();
    } else {
        // doModal runs the rest once the modal loop has ended.
        done(reports_->cancelled() ? qtmfc::IDCANCEL : qtmfc::IDOK);
    }
}

void ProgressDlgAsync::reportFailure(const char* logText, const QString& boxText, const std::string& what)
{
    Ipc::detail::logLine(LogPriority::Error, logText, what);
    if (qtmfc::AppBase* app = qtmfc::AppBase::inst()) {
        qtmfc::Prompt box;
        box.caption = QCoreApplication::applicationName();
        box.text = boxText + fromUtf8(what);
        box.icon = qtmfc::PromptIcon::Error;
        // Placed over the parent because this dialog's window has gone; the QPointer gives null if
        // the parent was deleted meanwhile.
        app->prompts().show(box, parent_);
    }
}

void ProgressDlgAsync::onWindowDestroyed()
{
    // Comes first so that workers already get false from setProgress during the wait below. A
    // repeated call returns here and cannot run onClose again.
    if (!reports_->markDestroyed())
        return;
    reports_->setShown(false);
    if (!reports_->done())
        std::this_thread::sleep_for(std::chrono::milliseconds(UNFINISHED_CLOSE_WAIT_MS));
    if (auto action = std::move(onClose)) {
        onClose = nullptr;
        try {
            action();
        } catch (const std::exception& e) {
            reportFailure("Progresss dialog rasied exception on close. ", QStringLiteral("Post-processing failed.\n\n"),
                          e.what());
        }
    }
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (!app)
        return;
    try {
        // Handed over instead of deleted here, because the callers, onUpdate among them, are still
        // running on this object.
        app->parkClosedProgressDlg(this);
    } catch (const std::exception& e) {
        reportFailure("Progresss dialog rasied exception on close. ", QStringLiteral("Post-processing failed.\n\n"),
                      e.what());
    }
}
