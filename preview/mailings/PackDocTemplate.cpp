#include "preview/mailings/PackDocTemplate.h"

#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/CPackOptsPane.h"
#include "preview/mailings/PackFrameI.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/View.h"

#include <QLayout>

namespace {

// The mailing window until its full frame exists: the options pane along the top, the
// document's view below it; it asks the document before it closes.
class PackDocFrame : public qtmfc::ChildFrame, public PackFrameI {
public:
    PackDocFrame() : pane_(new CPackOptsPane(*this, this)) { layout()->addWidget(pane_); }

    CPackOptsPane* optsPane() override { return pane_; }
    void setLettersPaneSize(int) override {}
    void showOptsPane(bool show) override { pane_->setVisible(show); }
    void recalcLayout() override { layout()->activate(); }
    void runCommand(int id) override
    {
        if (qtmfc::Document* doc = document())
            if (const qtmfc::CommandTarget::Handler* handler = doc->commandHandler(id))
                (*handler)();
    }
    bool canCloseFrame() override
    {
        auto* doc = dynamic_cast<CPackMFCDoc*>(document());
        return !doc || doc->CanCloseFrame(*this);
    }

private:
    CPackOptsPane* pane_;
};

} // namespace

std::unique_ptr<qtmfc::DocTemplate> packDocTemplate()
{
    return std::make_unique<qtmfc::DocTemplate>(
        2, [] { return std::make_unique<CPackMFCDoc>(); }, [] { return std::make_unique<PackDocFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
}
