/*
 * Builds the template from which mailing windows are made. It is given factories instead of
 * finished objects: one for the document, one for the frame and one for the letters view. The
 * frame's factory passes on two more, with which the frame can create its page and documents
 * views.
 */
#include "preview/mailings/PackDocTemplate.h"

#include "preview/mailings/CPackDocsView.h"
#include "preview/mailings/CPackFrame.h"
#include "preview/mailings/CPackLettersView.h"
#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/CPackPageView.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/View.h"

namespace {

std::unique_ptr<qtmfc::View> docsView(qtmfc::Document& doc) { return std::make_unique<CPackDocsView>(doc); }

std::unique_ptr<qtmfc::View> lettersView(qtmfc::Document& doc) { return std::make_unique<LtrCtrlViewWrap>(doc); }

std::unique_ptr<qtmfc::View> pageView(qtmfc::Document& doc) { return std::make_unique<CPackPageView>(doc); }

} // namespace

std::unique_ptr<qtmfc::DocTemplate> packDocTemplate()
{
    return std::make_unique<qtmfc::DocTemplate>(
        2, [] { return std::make_unique<CPackMFCDoc>(); },
        [] { return std::make_unique<CPackFrame>(pageView, docsView); }, lettersView);
}
