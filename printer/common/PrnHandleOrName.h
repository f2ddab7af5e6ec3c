#pragma once

#include "printer/platform/Spooler.h"

#include <optional>
#include <string>
#include <string_view>

namespace vlprn {

// The printer that every printer call of a component goes through: either the spooler's
// printer (borrowed) or a name, whose printer is opened here on first use and owned.
class PrnHandleOrName {
public:
    explicit PrnHandleOrName(const prn::Printer* spoolerPrinter) : borrowed_(spoolerPrinter) {}
    explicit PrnHandleOrName(std::u16string_view name) { setName(name); }
    PrnHandleOrName(const PrnHandleOrName&) = delete;
    PrnHandleOrName& operator=(const PrnHandleOrName&) = delete;

    // The printer, opened from the name when needed; null (logged) when it cannot be.
    prn::Printer* getHandle();
    // The name, from the printer's level-4 information when only the printer is known.
    std::optional<std::u16string> name();
    // Refuses names of 2,048 characters or more; drops an owned printer of another name.
    bool setName(std::u16string_view name);

    // Direct printing on a local printer (level-5 attributes); false when unknown.
    bool isDirectAndLocal();
    // Not a network printer (level-4 attributes); true when unknown.
    bool isLocal();

private:
    const prn::Printer* borrowed_ = nullptr;
    std::optional<prn::Printer> owned_;
    std::optional<std::u16string> name_;
    bool openTried_ = false;
};

} // namespace vlprn
