#pragma once
// The one wrapper of the exported functions of the capture library, the print processor and
// the render driver: none of them lets an exception out into the program that loaded it.
// The body's exception is handed to `report` (null for one that is not a std::exception),
// which logs it the way its export table does; the export then answers `failure`.

#include <exception>

namespace platform {

template <class Result, class Body, class Report>
Result guardedExport(Result failure, Body&& body, Report&& report) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        report(&e);
    } catch (...) {
        report(static_cast<const std::exception*>(nullptr));
    }
    return failure;
}

} // namespace platform
