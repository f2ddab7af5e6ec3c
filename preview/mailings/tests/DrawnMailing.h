#pragma once

#include <cstddef>
#include <string>

namespace packtest {

// Stores a draft of one letter whose pages draw (an address, body lines, a logo) and
// answers its id.
std::string storeDrawnDraft(std::size_t pages, const std::string& title = "Invoice March");

} // namespace packtest
