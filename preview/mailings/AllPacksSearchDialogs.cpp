/*
 * Puts the two questions of a new mailing search on screen as modal dialogs. Each dialog lives
 * only for the call that shows it, so nothing is remembered from one question to the next.
 */
#include "preview/mailings/AllPacksSearchDialogs.h"

#include "preview/app/CfgApp.h"
#include "preview/mailings/CVLJobSearchDlg.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "preview/shell/CVLYesNoCancelDlg.h"

#include "outside/libVLMeta/model/CVLJobSearch.h"

namespace {

class ScreenSearchDialogs : public AllPacksSearchDialogs {
public:
    int askUnite(QWidget* parent) override
    {
        CVLYesNoCancelDlg question(parent, QStringLiteral("Unite search results"), QStringLiteral("New search"),
                                   QStringLiteral("Combine with previous"));
        return question.doModal();
    }
    std::shared_ptr<CVLJobSearch> askCriteria(QWidget* parent) override
    {
        // Without an application configuration the dialog is given an empty alias.
        const QString alias =
            g_cfgApp ? fromUtf8(g_cfgApp->field<Cfg::AppFieldIdxs::DEP_ALIAS>().value.value) : QString();
        CVLJobSearchDlg dialog(parent, alias);
        if (dialog.doModal() != QDialog::Accepted)
            return nullptr;
        // The caller gets a shared pointer, so the criteria outlive the dialog, which is destroyed
        // on return.
        return dialog.search();
    }
};

} // namespace

std::unique_ptr<AllPacksSearchDialogs> screenSearchDialogs() { return std::make_unique<ScreenSearchDialogs>(); }
