/*
 * Fills a prompt with the warning icon and hands it to the application's prompts; the answer is
 * dropped.
 */
#include "preview/config/forms/FormWarning.h"

#include "preview/qtmfc/AppBase.h"

#include <QCoreApplication>

void warnUser(QWidget* parent, const QString& text)
{
    qtmfc::Prompt prompt;
    prompt.caption = QCoreApplication::applicationName();
    prompt.text = text;
    prompt.icon = qtmfc::PromptIcon::Warning;
    qtmfc::AppBase::inst()->prompts().show(prompt, parent);
}
