/*
 * Sets the configuration window up once its frame holds the view. The view hides itself, lets the
 * frame build its panes, passes tab activation on to the frame and then starts the load. The panes
 * come first because a finished load fills the tree control.
 */
#include "preview/config/window/ConfigView.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/config/window/ConfigFrame.h"
#include "preview/config/window/ConfigMFCDoc.h"
#include "preview/qtmfc/TabGroups.h"

ConfigView::ConfigView(qtmfc::Document& document, QWidget* parent) : qtmfc::View(document, parent) {}

void ConfigView::onInitialUpdate()
{
    auto* frame = qobject_cast<ConfigFrame*>(parentWidget());
    auto* doc = qobject_cast<ConfigMFCDoc*>(&document());
    if (!frame || !doc)
        return;
    hide();
    frame->createClient(*doc);
    if (CVLPreviewApp* app = CVLPreviewApp::inst()) {
        qtmfc::TabGroups& groups = app->mainFrame().tabGroups();
        // The signal reports whichever frame was activated, hence the comparison. Passing frame as
        // the context object makes Qt drop the connection when the frame dies, so the captured
        // pointer is not used afterwards.
        connect(&groups, &qtmfc::TabGroups::frameActivated, frame, [frame](qtmfc::ChildFrame* activated) {
            const CVLPreviewApp* application = CVLPreviewApp::inst();
            // While the main frame opens the window it starts the load itself.
            if (activated == frame && application && application->openingKind() != CVLPreviewApp::OPENING_CONFIG)
                frame->onActivation(true);
        });
        connect(&groups, &qtmfc::TabGroups::frameDeactivated, frame, [frame](qtmfc::ChildFrame* deactivated) {
            if (deactivated == frame)
                frame->onActivation(false);
        });
    }
    // What the main frame does once it opened the document.
    doc->loadTree();
}
