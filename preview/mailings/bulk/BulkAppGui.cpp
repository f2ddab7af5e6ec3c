/*
 * Passes the bulk procedures' requests on to the desktop program. The question is queued to the
 * application's event loop, since it may come from another thread, and its result arrives through
 * the callback. The other methods act at once on the calling thread and do nothing when the window
 * or frame they need is not there.
 */
#include "preview/mailings/bulk/BulkAppGui.h"

#include "preview/app/FolderListFrame.h"
#include "preview/app/PackWindows.h"
#include "preview/mailings/PackFolders.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"

#include <QCoreApplication>

namespace bulk {

namespace {

// Null without an application object as well, since dynamic_cast passes null through.
PackWindows* packWindows() { return dynamic_cast<PackWindows*>(qtmfc::AppBase::inst()); }

} // namespace

void BulkAppGui::askOkCancel(std::string text, std::function<void(bool ok)> answer)
{
    QCoreApplication* loop = QCoreApplication::instance();
    // With no event loop a queued call would not run, so the caller gets Cancel at once, on its
    // own thread.
    if (!loop) {
        answer(false);
        return;
    }
    QMetaObject::invokeMethod(
        loop,
        [text = std::move(text), answer = std::move(answer)] {
            // Looked up when the queued call runs, because the application object may have gone
            // since the question was asked.
            qtmfc::AppBase* app = qtmfc::AppBase::inst();
            if (!app) {
                answer(false);
                return;
            }
            qtmfc::Prompt box;
            box.caption = QCoreApplication::applicationName();
            box.text = fromUtf8(text);
            box.icon = qtmfc::PromptIcon::Warning;
            box.buttons = qtmfc::PromptButtons::OkCancel;
            box.systemModal = true;
            answer(app->prompts().show(box, nullptr) == qtmfc::IDOK);
        },
        Qt::QueuedConnection);
}

void BulkAppGui::openMailing(const std::string& id)
{
    if (PackWindows* windows = packWindows())
        windows->openPackWindow(id);
}

void BulkAppGui::closeMailingWindows(const std::vector<std::string>& ids)
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    PackWindows* windows = packWindows();
    // A non-null windows comes from the same application object, so app can be used after the
    // first test.
    if (!windows || !app->mainWindow())
        return;
    for (const std::string& id : ids)
        windows->closePackWindow(id);
}

void BulkAppGui::selectFolderOf(const std::string& folderWord)
{
    const int folder = packFolderIdx(folderWord);
    // parent_ is a QPointer and turns null once the widget is destroyed, which can happen before
    // the finish action runs.
    if (folder == FOLDER_NONE || !parent_)
        return;
    if (auto* frame = dynamic_cast<FolderListFrame*>(parent_.data()))
        frame->setCurrFolder(folder);
}

} // namespace bulk
