/*
 * Small helpers the registration dialogs share: message boxes through the application's prompts,
 * captions and widths, the button row and log lines. They keep no state; the boxes need the
 * application object to exist.
 */
#include "preview/app/registration/RegistrationBox.h"

#include "preview/app/CVLPreviewApp.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/StringConv.h"
#include "outside/libVLMeta/procs/Proxies.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

int registrationBox(QWidget* parent, const QString& text, qtmfc::PromptIcon icon, qtmfc::PromptButtons buttons,
                    bool systemModal, const QString& caption)
{
    qtmfc::Prompt prompt;
    prompt.caption = caption.isEmpty() ? QString::fromLatin1(CVLPreviewApp::APP_NAME) : caption;
    prompt.text = text;
    prompt.icon = icon;
    prompt.buttons = buttons;
    prompt.systemModal = systemModal;
    return qtmfc::AppBase::inst()->prompts().show(prompt, parent);
}

void registrationErrorBox(QWidget* parent, const QString& text)
{
    registrationBox(parent, text, qtmfc::PromptIcon::Error, qtmfc::PromptButtons::Ok, true);
}

QString withServiceHost(const QString& caption)
{
    // Without a known host the caption ends in " ()"; with the host "node1", "Register" becomes
    // "Register (node1)".
    const std::optional<Ipc::HostPort> host = Proxies::inst().svcHost();
    return caption + QStringLiteral(" (") + fromUtf8(host ? host->host : std::string()) + QStringLiteral(")");
}

void fitCaption(QWidget& dialog)
{
    // Room for the window manager's icon and buttons beside the caption.
    const int room = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 140;
    // Only ever widens: a 200 pixel caption asks for 340, but a dialog whose minimum is already
    // 400 keeps it.
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), room));
}

void fitEmailEdit(QWidget& edit)
{
    edit.setMinimumWidth(edit.fontMetrics().horizontalAdvance(QStringLiteral("firstname.lastname@example.com")));
}

// Connects Cancel only; the caller connects its own button, which Enter also presses as the
// default.
void addButtonRow(QDialog& dialog, QBoxLayout& layout, QPushButton* defaultButton)
{
    auto* cancel = new QPushButton(QObject::tr("Cancel"));
    cancel->setObjectName(QStringLiteral("button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    defaultButton->setDefault(true);
    buttons->addWidget(defaultButton);
    buttons->addWidget(cancel);
    layout.addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

void makeReadOnly(QLineEdit& edit)
{
    edit.setReadOnly(true);
    QPalette palette = edit.palette();
    // Takes the window's background for the field, so that it blends into the dialog; the palette
    // is a copy and has no effect until it is set back.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit.setPalette(palette);
}

void logRegistrationLine(LogPriority priority, const std::string& text)
{
    // Held until std::endl has flushed the line.
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}
