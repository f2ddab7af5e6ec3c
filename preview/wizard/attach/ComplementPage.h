#pragma once

#include "preview/qtmfc/PropertyPage.h"

#include <cstdint>
#include <memory>

class CVLJob;
class CWizSheetBase;
namespace complement {
class Proc;
}

// What the attachments and letterhead pages share: their wizard sheet and its job, and
// the procedure in flight, which is replaced, never reused, and let go (its pointer back
// to the page cleared) when the page is cancelled or destroyed.
class ComplementPage : public qtmfc::PropertyPage {
    Q_OBJECT
public:
    using qtmfc::PropertyPage::PropertyPage;
    ~ComplementPage() override;

    // Commands of the latest procedure not yet answered (0 once it is gone: its
    // commands held it).
    std::int64_t outstanding() const;
    // The sheet is cancelled: replies still on their way change nothing any more.
    void onCancel();

protected:
    CWizSheetBase& wizSheet() const;
    CVLJob& job() const;
    void letProcGo();
    // The procedure becomes the page's, the previous one let go.
    void adopt(std::shared_ptr<complement::Proc> proc);
    const std::shared_ptr<complement::Proc>& proc() const noexcept { return proc_; }

private:
    std::shared_ptr<complement::Proc> proc_;
    std::weak_ptr<complement::Proc> lastProc_;
};
