// Saving the configuration window's edits on the service.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/config/forms/CfgFormViewBase.h"
#include "preview/config/window/CfgSaveProc.h"
#include "preview/config/window/CfgTreeForm.h"
#include "preview/config/window/CfgTreeValidate.h"
#include "preview/config/window/ConfigFrame.h"
#include "preview/config/window/ConfigMFCDoc.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLMeta/procs/Proxies.h"

#include <QTreeWidget>

bool ConfigMFCDoc::saveImpl(bool closing)
{
    CfgUI::CfgFormViewBase* form = frame_ ? frame_->shownForm() : nullptr;
    // Edits still in the form are put into the tree first, so that both the validation and the
    // save see them.
    if (form && form->isModified()) {
        form->updateInfImpl();
        form->setChanged();
        if (closing)
            form->release();
    }
    if (!root_ || !validateCfgTree(*root_, frame_))
        return false;
    QWidget* owner = qtmfc::AppBase::inst()->mainWindow();
    ProgressDlgAsync* dialog =
        ProgressDlgAsync::create(QString::fromLatin1(SAVING), owner ? owner : frame_.data(), QString::fromLatin1(SAVING_WARNING));
    // The save gets shared ownership of the tree it sends, and sending starts only once the dialog
    // shows.
    auto proc = std::make_shared<CfgSaveProc>(dialog->handle(), root_, Proxies::inst().cfgId());
    dialog->onShow = [proc] { proc->sendTree(); };
    // The frame may be destroyed while the dialog is up; onClose then finds the pointer null and
    // refreshes nothing.
    QPointer<ConfigFrame> frame = frame_;
    dialog->onClose = [this, frame] {
        if (!frame)
            return;
        if (CfgUI::CfgFormViewBase* shown = frame->shownForm(); shown && currentItem_)
            currentItem_->showInFrame(*frame);
        if (QTreeWidget* control = tree(); control && control->topLevelItemCount() > 0)
            for (int i = 0; i < control->topLevelItemCount(); ++i)
                refreshMarks(control->topLevelItem(i));
        frame->onCfgFormChanged();
    };
    dialog->doModal();
    // A save that touched the program's own configuration re-initialises the program. The current
    // key goes along so the window can return to the same item, while a closing window passes an
    // empty string.
    if (proc->ownCfgTouched())
        if (CVLPreviewApp* app = CVLPreviewApp::inst())
            app->mainFrame().reinitCfg(closing ? QString() : fromUtf8(currentKey_.str()));
    // Without closing, true means only that the tree passed the checks and the save ran, not that
    // it succeeded.
    return closing ? proc->succeeded() : true;
}
