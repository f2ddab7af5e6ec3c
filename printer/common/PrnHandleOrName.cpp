/*
 * Lets callers work with a printer they were given or with a name that is opened on first use. The
 * attribute checks and the name lookup all go through getHandle, so a printer that cannot be
 * opened gives their fallback answers.
 */
#include "PrnHandleOrName.h"

#include "PrinterLog.h"

#include "printer/platform/LastError.h"

namespace vlprn {

prn::Printer* PrnHandleOrName::getHandle()
{
    if (owned_)
        return &*owned_;
    if (borrowed_)
        return const_cast<prn::Printer*>(borrowed_);
    if (name_ && !openTried_) {
        // Set before the attempt, so a failed open is logged once and later calls return null
        // until setName clears the flag.
        openTried_ = true;
        owned_ = prn::Printer::open(*name_);
        if (!owned_)
            printerLog(u"PrnHandleOrName::getHandle OpenPrinter failed. GLE:%u", prn::getLastError());
    }
    return owned_ ? &*owned_ : nullptr;
}

std::optional<std::u16string> PrnHandleOrName::name()
{
    if (!name_) {
        if (prn::Printer* printer = getHandle())
            if (auto info = printer->info2())
                name_ = info->printerName.substr(0, prn::MAX_PRINTER_NAME);
    }
    return name_;
}

bool PrnHandleOrName::setName(std::u16string_view name)
{
    if (name.size() > prn::MAX_PRINTER_NAME)
        return false;
    // getHandle returns an owned printer before it looks at the name, so the old one has to go
    // first.
    owned_.reset();
    openTried_ = false;
    name_ = std::u16string(name);
    return true;
}

bool PrnHandleOrName::isDirectAndLocal()
{
    prn::Printer* printer = getHandle();
    auto info = printer ? printer->info2() : std::nullopt;
    return info && (info->attributes & prn::PRINTER_ATTRIBUTE_DIRECT) && !(info->attributes & prn::PRINTER_ATTRIBUTE_NETWORK);
}

bool PrnHandleOrName::isLocal()
{
    prn::Printer* printer = getHandle();
    auto info = printer ? printer->info2() : std::nullopt;
    return !info || !(info->attributes & prn::PRINTER_ATTRIBUTE_NETWORK);
}

} // namespace vlprn
