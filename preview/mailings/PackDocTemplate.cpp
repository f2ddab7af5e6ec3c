#include "preview/mailings/PackDocTemplate.h"

#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/PackDocFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/View.h"

std::unique_ptr<qtmfc::DocTemplate> packDocTemplate()
{
    return std::make_unique<qtmfc::DocTemplate>(
        2, [] { return std::make_unique<CPackMFCDoc>(); }, [] { return std::make_unique<PackDocFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
}
