#include "preview/mailings/AllPacksTemplate.h"

#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/View.h"

std::unique_ptr<qtmfc::DocTemplate> allPacksTemplate()
{
    return std::make_unique<qtmfc::DocTemplate>(
        4, [] { return std::make_unique<CAllPacksMFCDoc>(); }, [] { return std::make_unique<qtmfc::ChildFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
}
