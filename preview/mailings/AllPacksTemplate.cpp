/*
 * Ties the all-mailings document, frame and list view together as three factories held by one
 * document template.
 */
#include "preview/mailings/AllPacksTemplate.h"

#include "preview/mailings/CAllPacksFrame.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/list/CAllPacksView.h"
#include "preview/qtmfc/DocTemplate.h"

std::unique_ptr<qtmfc::DocTemplate> allPacksTemplate()
{
    return std::make_unique<qtmfc::DocTemplate>(
        4, [] { return std::make_unique<CAllPacksMFCDoc>(); }, [] { return std::make_unique<CAllPacksFrame>(); },
        [](qtmfc::Document& doc) {
            auto wrapper = std::make_unique<PcksCtrlViewWrap>(doc);
            // Runs before the wrapper is returned, so the template receives a view that is already
            // created.
            wrapper->create();
            return wrapper;
        });
}
