#pragma once

#include <memory>

namespace qtmfc {
class DocTemplate;
}

// The template of the mailing window (resource 2): a CPackMFCDoc in its CPackFrame.
std::unique_ptr<qtmfc::DocTemplate> packDocTemplate();
