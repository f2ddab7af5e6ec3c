/*
 * Starts the program with its own set of document templates. The builder is passed as a function,
 * because runPreview calls it only after the QApplication and the dispatch window exist.
 */
#include "preview/app/StartUp.h"
#include "preview/config/window/ConfigTemplate.h"
#include "preview/mailings/AllPacksTemplate.h"
#include "preview/mailings/PackDocTemplate.h"
#include "preview/wizard/zonetest/WizExtrZoneSheet.h"

namespace {

// The windows built so far; the others stay plain until theirs exist.
CVLPreviewApp::Templates previewTemplates()
{
    // A slot not assigned below would keep its plain template.
    CVLPreviewApp::Templates templates = CVLPreviewApp::plainTemplates();
    templates.allPacks = allPacksTemplate();
    templates.pack = packDocTemplate();
    templates.config = makeConfigTemplate();
    templates.configEditor = true;
    return templates;
}

} // namespace

int main(int argc, char** argv)
{
    WizExtrZoneSheet::install();
    return runPreview(argc, argv, previewTemplates);
}
