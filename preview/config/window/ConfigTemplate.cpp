/*
 * Ties the configuration window together from three factories, so each call makes a new document,
 * frame or view, the view being built on its document.
 */
#include "preview/config/window/ConfigTemplate.h"

#include "preview/config/window/ConfigFrame.h"
#include "preview/config/window/ConfigMFCDoc.h"
#include "preview/config/window/ConfigView.h"
#include "preview/qtmfc/DocTemplate.h"

std::unique_ptr<qtmfc::DocTemplate> makeConfigTemplate()
{
    return std::make_unique<qtmfc::DocTemplate>(
        3, [] { return std::make_unique<ConfigMFCDoc>(); }, [] { return std::make_unique<ConfigFrame>(); },
        [](qtmfc::Document& doc) { return std::make_unique<ConfigView>(doc); });
}
