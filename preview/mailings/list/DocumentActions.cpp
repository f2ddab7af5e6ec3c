/*
 * Passes the list's commands on to the document that holds the summaries, asks the application
 * object to open mailing windows, and puts the consolidation question in a dialog of its own. The
 * document is held by a QPointer, which turns null once the document is destroyed. Each document
 * operation therefore tests it first and quietly does nothing without one.
 */
#include "preview/app/PackWindows.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/list/PackListActions.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/CVLYesNoCancelDlg.h"

#include "outside/libVLDB/PackInfo.h"

#include <QPointer>

namespace {

class DocumentActions : public PackListActions {
public:
    explicit DocumentActions(CAllPacksMFCDoc* doc) : doc_(doc) {}

    void openMailing(const std::string& text) override
    {
        // An application object that is absent or does not implement PackWindows gives null here,
        // and the request is dropped.
        if (auto* windows = dynamic_cast<PackWindows*>(qtmfc::AppBase::inst()))
            windows->openPackWindow(text);
    }
    void consolidate(const PackSelection& selection) override
    {
        if (doc_)
            doc_->consolidatePacks(selection);
    }
    void move(const PackSelection& selection, const std::string& folderWord, const int* status) override
    {
        if (doc_)
            doc_->movePacks(selection, folderWord, status);
    }
    void rename(const Ipc::PackInfo& info, std::string title) override
    {
        if (!doc_)
            return;
        // The document's own summary, which it lets the rename change in place.
        for (const auto& item : doc_->items())
            if (item.get() == &info) {
                // The match is by address, so a summary the document no longer holds is not
                // renamed. Returning at once means the loop never steps on after the rename,
                // whatever that does to the set.
                doc_->renamePack(*item, std::move(title));
                return;
            }
    }
    void clone(const PackSelection& selection) override
    {
        if (doc_)
            doc_->clonePacks(selection);
    }
    void exportTo(const PackSelection& selection, const QString& folder) override
    {
        if (doc_)
            doc_->exportPacks(selection, folder);
    }
    // Without a document the answer is false.
    bool searchUsesFields() const override { return doc_ && doc_->searchUsesFields(); }
    int askConsolidate(QWidget* parent) override
    {
        CVLYesNoCancelDlg dialog(parent, QStringLiteral("Consolidate mailings"),
                                 QStringLiteral("Consolidate selected mailings into one"),
                                 QStringLiteral("Open each mailing separately"));
        return dialog.doModal();
    }

private:
    QPointer<CAllPacksMFCDoc> doc_;
};

} // namespace

std::unique_ptr<PackListActions> documentActions(CAllPacksMFCDoc* doc) { return std::make_unique<DocumentActions>(doc); }
