#pragma once
// Mailings described in JSON, stored in a user's mailing database as the printing side
// stores them: for vldemo's seed-mailing --mailings, and for tests and benches that need
// mailings of given folders, statuses, times and letters.
//
// A description is an array of mailings:
//   {"title": T, "folder": F, "status": S,                (required)
//    "status_text": X, "time": t, "submit_time": t, "received_time": t, "email": E,
//    "letters": [{"address": "Name\nStreet\nTown", "pages": [PAGE, ...]}, ...]}
// with times in seconds since 1970 (time defaults to now) and each PAGE an emfgen page
// description (tests/tools/emfgen/README.md). The letters make up one letters document,
// one section per letter; a letter with an address carries it as its postal field,
// ready to be sent to the operator.

#include "shared/foundation/SharedMemBuffer.h"
#include "shared/ipc/SvcProxy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class CVLJob;

namespace vldemo {

// A description that cannot be followed: the text names the entry by its index.
class SeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LetterSpec {
    std::string address;
    // emfgen page descriptions, as JSON text.
    std::vector<std::string> pages;
};

struct MailingSpec {
    std::string title;
    std::string folder;
    long status = 0;
    std::string statusText;
    std::optional<std::int64_t> time;
    std::int64_t submitTime = 0;
    std::int64_t receivedTime = 0;
    std::string email;
    std::vector<LetterSpec> letters;
};

// Throws SeedError naming the first bad entry ("mailing 2: ...").
std::vector<MailingSpec> parseMailings(const std::string& jsonText);

// A mailing ready to store: its model (read back from its serialised form, so it is
// what a reader of the database gets) and its pages, encoded as stored pages are.
struct BuiltMailing {
    std::unique_ptr<CVLJob> job;
    std::vector<SharedMemBuffer> pages;
};
// Throws SeedError when a page cannot be drawn or the mailing does not read back.
BuiltMailing buildMailing(const MailingSpec& spec, const std::string& owner);

// Builds every mailing first (a bad one refuses them all, by index), then stores them
// in order through the connection; returns their ids. Throws std::runtime_error naming
// the step when the database fails.
std::vector<std::string> seedMailings(Ipc::SvcProxy& db, const std::vector<MailingSpec>& specs,
                                      const std::string& owner);

} // namespace vldemo
