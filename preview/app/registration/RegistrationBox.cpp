#include "preview/app/registration/RegistrationBox.h"

#include "preview/app/CVLPreviewApp.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/StringConv.h"
#include "outside/libVLMeta/procs/Proxies.h"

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
    const std::optional<Ipc::HostPort> host = Proxies::inst().svcHost();
    return caption + QStringLiteral(" (") + fromUtf8(host ? host->host : std::string()) + QStringLiteral(")");
}

void logRegistrationLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}
