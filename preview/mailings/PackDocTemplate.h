#pragma once

#include <memory>

namespace qtmfc {
class DocTemplate;
}

// The template of the mailing window (resource 2): a CPackMFCDoc in a frame with the
// options pane over a plain view, until the mailing window's own frame and views
// replace them.
std::unique_ptr<qtmfc::DocTemplate> packDocTemplate();
