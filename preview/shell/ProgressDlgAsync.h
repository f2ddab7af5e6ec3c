#pragma once

#include "preview/shell/ProgressReports.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress dialog of long operations. The creator sets onShow (the work starts
// there, once the dialog is on screen) and optionally onClose, then shows it modeless or
// modal; the work reports from any thread through setProgress, finish and close, which
// only post messages. Work on other threads holds the dialog's handle, not the dialog:
// the object outlives its window only until the next progress dialog closes (the
// application parks it until then) or the program ends, and the handle's reports are
// harmless after both: they answer false and post nothing.
class ProgressDlgAsync : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 132;
    static constexpr int BAR_ID = 1000;
    static constexpr int TEXT_ID = 1383;
    static constexpr int BUTTON_ID = 2;
    // The wait on the GUI thread when the window goes while the work still runs, which
    // gives a worker between two reports the time to notice.
    static constexpr int UNFINISHED_CLOSE_WAIT_MS = 333;

    // Makes the dialog (no window yet) and enters it in the application's progressDlgs.
    static ProgressDlgAsync* create(const QString& title, QWidget* parent, const QString& cancelConfirmText);

    // Run once, on the GUI thread, when the window has been shown.
    std::function<void()> onShow;
    // Run once, on the GUI thread, when the window goes.
    std::function<void()> onClose;
    // The text of the button that closes a finished dialog ("Close" unless set).
    void setCloseText(const QString& text) { closeText_ = text; }

    // Shows the window without blocking; placeAtCorner puts it at the parent's
    // lower-right corner, stacked above the other progress dialogs.
    void showModeless(bool placeAtCorner);
    // Shows the window modally: IDOK, or IDCANCEL when the user cancelled.
    int doModal();

    // Any thread. False once the user cancelled or the dialog finished or was destroyed.
    bool setProgress(int percent, const std::string& text, bool cancelAllowed);
    // Any thread: the work has ended; the button becomes "Close" (the window closes
    // when the user had cancelled).
    void finish() { reports_->finish(); }
    // Any thread: the work has ended; the window closes.
    void close() { reports_->close(); }

    // What work on other threads keeps to report here (see ProgressHandle).
    ProgressHandle handle() const noexcept { return reports_; }
    const ProgressReports& reports() const noexcept { return *reports_; }
    bool windowDestroyed() const noexcept { return reports_->destroyed(); }

    ~ProgressDlgAsync() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void customEvent(QEvent* event) override;
    // Esc, the title bar's close and the Cancel button.
    void reject() override;

private:
    class UpdateEvent;

    ProgressDlgAsync(const QString& title, QWidget* parent, const QString& cancelConfirmText);

    // False when the work had already ended: the window then closes at once.
    bool initDialog();
    void onShown();
    void onUpdate(const UpdateEvent& update);
    void closeWindow();
    void onWindowDestroyed();
    void reportFailure(const char* logText, const QString& boxText, const std::string& what);

    QString title_;
    QString cancelConfirmText_;
    QString closeText_;
    QPointer<QWidget> parent_;
    ProgressHandle reports_;
    bool windowMade_ = false;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* button_ = nullptr;
    // The highest percent reported so far, drawn reports or not.
    int highestPercent_ = 0;
};
