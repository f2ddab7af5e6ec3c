#include "preview/mailings/PackDocTemplate.h"

#include "preview/mailings/CPackMFCDoc.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/View.h"

namespace {

// A frame that asks its mailing document before it closes.
class PackDocFrame : public qtmfc::ChildFrame {
public:
    bool canCloseFrame() override
    {
        auto* doc = dynamic_cast<CPackMFCDoc*>(document());
        return !doc || doc->CanCloseFrame(*this);
    }
};

} // namespace

std::unique_ptr<qtmfc::DocTemplate> packDocTemplate()
{
    return std::make_unique<qtmfc::DocTemplate>(
        2, [] { return std::make_unique<CPackMFCDoc>(); }, [] { return std::make_unique<PackDocFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
}
