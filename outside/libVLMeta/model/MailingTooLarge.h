#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vlmeta {

// A mailing may hold at most MAX_ITEMS documents, letters and pages in total: the reader
// refuses more, so the model refuses to grow past it and serialize refuses to write it.
// Thrown by the calls that add pages, documents or letters and by serialize; the mailing
// is left as it was. The text is meant for the user (capture, wizard).
class MailingTooLarge : public std::runtime_error {
public:
    // items: what the mailing holds or would hold.
    MailingTooLarge(std::size_t items, std::size_t limit)
        : std::runtime_error("A mailing holds at most " + std::to_string(limit) +
                             " documents, letters and pages; this one would hold " + std::to_string(items)),
          items_(items)
    {
    }
    std::size_t items() const noexcept { return items_; }

private:
    std::size_t items_;
};

} // namespace vlmeta
