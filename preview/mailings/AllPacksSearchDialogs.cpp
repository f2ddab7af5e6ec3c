#include "preview/mailings/AllPacksSearchDialogs.h"

#include "preview/qtmfc/DialogResult.h"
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
    std::shared_ptr<CVLJobSearch> askCriteria(QWidget*) override { return nullptr; }
};

} // namespace

std::unique_ptr<AllPacksSearchDialogs> screenSearchDialogs() { return std::make_unique<ScreenSearchDialogs>(); }
