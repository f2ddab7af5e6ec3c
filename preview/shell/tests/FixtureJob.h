#pragma once
// Mailings of the shared fixtures (tests/fixtures/vlmeta), read as the program reads them.

#include "outside/libVLMeta/model/CVLJob.h"

#include <memory>
#include <string>

namespace pvtest {

std::unique_ptr<CVLJob> fixtureJob(const std::string& file);

} // namespace pvtest
