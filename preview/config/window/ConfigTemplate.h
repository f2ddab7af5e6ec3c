#pragma once

#include <memory>

namespace qtmfc {
class DocTemplate;
}

// The configuration editor's document template (resource 3): ConfigMFCDoc in a
// ConfigFrame with a ConfigView.
std::unique_ptr<qtmfc::DocTemplate> makeConfigTemplate();
