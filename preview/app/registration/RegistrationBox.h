#pragma once

#include "preview/qtmfc/Prompts.h"

#include "shared/foundation/Log.h"

#include <QString>

#include <string>

class QBoxLayout;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

// A box of the registration dialogs, through the application's prompts; caption empty:
// the program's name. Answers the button pressed.
int registrationBox(QWidget* parent, const QString& text, qtmfc::PromptIcon icon = qtmfc::PromptIcon::None,
                    qtmfc::PromptButtons buttons = qtmfc::PromptButtons::Ok, bool systemModal = false,
                    const QString& caption = QString());

// The error that ends a registration dialog: system-modal, error icon.
void registrationErrorBox(QWidget* parent, const QString& text);

// The caption followed by " (" + the service's host + ")".
QString withServiceHost(const QString& caption);

// Widens the dialog so that a window manager's title bar shows its caption whole, and an
// e-mail edit so that an ordinary address shows whole; call once the caption is set.
void fitCaption(QWidget& dialog);
void fitEmailEdit(QWidget& edit);

// The row of the dialog's own button, its default, and "Cancel" at the bottom.
void addButtonRow(QDialog& dialog, QBoxLayout& layout, QPushButton* defaultButton);

// A field the user reads but does not change, drawn so that it does not look editable.
void makeReadOnly(QLineEdit& edit);

void logRegistrationLine(LogPriority priority, const std::string& text);
