/*
 * Opens the mailing's window by its id, drops the loaded page data and then passes the mailing to
 * the window's document.
 */
#include "preview/wizard/core/WizardHandBack.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/shell/StringConv.h"

void releaseLoadedPages(CVLJob& job)
{
    for (std::size_t d = 0; d < job.docCount(); ++d) {
        CVLDocument* doc = job.doc(d);
        for (std::size_t s = 0; s < doc->sectionCount(); ++s)
            for (const std::shared_ptr<CVLPage>& page : doc->sect(s)->pages)
                page->release();
        // Shared pages are looked up by name, apart from the sections' lists; a name without a
        // page is skipped.
        for (const std::string& name : doc->sharedPages())
            if (const std::shared_ptr<CVLPage> page = doc->pageByName(name))
                page->release();
    }
}

void handBackWizardJob(const std::shared_ptr<CVLJob>& job)
{
    CVLPreviewApp* app = CVLPreviewApp::inst();
    if (!app || !job || app->mainWindow() != &app->mainFrame())
        return;
    // The cast gives null both when nothing opened and when the document is of another type; the
    // pages then stay loaded.
    auto* doc = dynamic_cast<CPackMFCDoc*>(app->OpenDocumentFile(fromUtf8(job->id)));
    if (!doc)
        return;
    // Released first, so the window receives the mailing without its page data.
    releaseLoadedPages(*job);
    doc->setWizardJob(job);
}
