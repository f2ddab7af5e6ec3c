#pragma once

#include "outside/libVLMeta/model/CVLJob.h"

#include <memory>
#include <string>
#include <vector>

// Mailings built through the model's own calls, shared by the tests. Ids and times are
// fixed, so each builds the same bytes every time; the fixture files hold those bytes.
namespace vltest {

inline constexpr const char* kJobId = "0A1B2C3D4E5F6G7H8J9K";

// A document of the given kind with one section per entry of `pages` (its page count).
std::shared_ptr<CVLDocument> makeDoc(const std::string& id, const std::string& title, std::vector<int> pages,
                                     const std::string& pagePrefix = "DDT32");
// A recipient address field (valid, sent to the server) with the given value.
Cfg::ExtractedFields addressFields(const std::string& address);
// A letter of the given letter sections of document 0.
std::unique_ptr<CVLLetter> makeLetter(std::vector<std::size_t> sections, const std::string& address);

// The fixtures: name of the file in tests/fixtures/vlmeta and the builder.
std::unique_ptr<CVLJob> captureFresh();
std::unique_ptr<CVLJob> extracted3Letters();
std::unique_ptr<CVLJob> grouped();
std::unique_ptr<CVLJob> withAttachmentsAndLetterheads();
std::unique_ptr<CVLJob> consolidated();
std::unique_ptr<CVLJob> attachmentMailing();

struct Fixture {
    const char* file;
    std::unique_ptr<CVLJob> (*build)();
};
const std::vector<Fixture>& fixtures();

std::string fixturePath(const std::string& file);
std::string readFile(const std::string& path);
std::string asText(const SharedMemBuffer& buffer);
SharedMemBuffer asBuffer(const std::string& text);

} // namespace vltest
