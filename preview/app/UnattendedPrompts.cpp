/*
 * Answers a message box by logging its text and returning a result chosen from its buttons alone.
 */
#include "preview/app/UnattendedPrompts.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "shared/foundation/Log.h"

int UnattendedPrompts::show(const qtmfc::Prompt& prompt, QWidget*)
{
    {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Message not shown (no interactive session): " << toUtf8(prompt.text) << std::endl;
    }
    // A yes/no question counts as declined; button sets not named here count as cancelled.
    switch (prompt.buttons) {
    case qtmfc::PromptButtons::Ok: return qtmfc::IDOK;
    case qtmfc::PromptButtons::YesNo: return qtmfc::IDNO;
    default: return qtmfc::IDCANCEL;
    }
}
