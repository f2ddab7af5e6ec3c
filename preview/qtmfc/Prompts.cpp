/*
 * Shows a Prompt as a modal QMessageBox and translates both ways: icon and button set into Qt's
 * values before the box opens, the result of exec into an ID code afterwards.
 */
#include "preview/qtmfc/Prompts.h"

#include "preview/qtmfc/DialogResult.h"

#include <QMessageBox>

namespace qtmfc {
namespace {

QMessageBox::Icon qtIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Error: return QMessageBox::Critical;
    case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case PromptButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

} // namespace

int QtPrompts::show(const Prompt& prompt, QWidget* parent)
{
    QMessageBox box(qtIcon(prompt.icon), prompt.caption, prompt.text, qtButtons(prompt.buttons), parent);
    if (prompt.systemModal) {
        box.setWindowModality(Qt::ApplicationModal);
        // Set before exec, because changing window flags hides a widget that is already on screen.
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    // Cancel has no case of its own and lands here as IDCANCEL. A box with only OK offers nothing
    // to cancel, so it answers IDOK.
    default: return prompt.buttons == PromptButtons::Ok ? IDOK : IDCANCEL;
    }
}

} // namespace qtmfc
