#pragma once

#include <memory>

namespace qtmfc {
class DocTemplate;
}

// The all-mailings window's template (resource 4): its document is CAllPacksMFCDoc.
std::unique_ptr<qtmfc::DocTemplate> allPacksTemplate();
