#include "preview/app/StartUp.h"
#include "preview/config/window/ConfigTemplate.h"

int main(int argc, char** argv)
{
    CVLPreviewApp::Templates templates = CVLPreviewApp::plainTemplates();
    templates.config = makeConfigTemplate();
    templates.configEditor = true;
    return runPreview(argc, argv, std::move(templates));
}
