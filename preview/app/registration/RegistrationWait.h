#pragma once

#include "preview/qtmfc/WaitCursor.h"

#include <QPointer>

#include <optional>

class QWidget;
class WaitForRegistrationDlg;

// The waiting state of a registration dialog: the wait cursor, the dialog disabled and,
// while a registration is out, the "Please Wait..." box over it.
class RegistrationWait {
public:
    explicit RegistrationWait(QWidget& dialog) : dialog_(dialog) {}
    ~RegistrationWait() { end(); }
    RegistrationWait(const RegistrationWait&) = delete;
    RegistrationWait& operator=(const RegistrationWait&) = delete;

    void begin(bool withWaitDialog);
    void end();
    bool waiting() const noexcept { return cursor_.has_value(); }
    WaitForRegistrationDlg* waitDialog() const;

private:
    QWidget& dialog_;
    std::optional<qtmfc::WaitCursor> cursor_;
    QPointer<WaitForRegistrationDlg> box_;
};
