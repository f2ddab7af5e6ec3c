#pragma once

#include "shared/ipc/CmdI.h"

#include <exception>
#include <string>

namespace vlmeta {

// The text of a failure that is no std::exception.
inline constexpr const char* UNKNOWN_ERROR = "unknown error";

// Hands the failure of a visit to the processor as the failure of its command
// (errorInTransit with the text). Never throws: what errorInTransit itself throws is
// logged.
void reportVisitFailure(Ipc::CmdProcessorI& processor, Ipc::CmdI& cmd, const std::string& text) noexcept;

// Runs the body of a visit so that nothing it throws reaches the dispatcher: the desktop
// programs run visits on their GUI thread, where an exception would end the program.
// A failure becomes reportVisitFailure with its text.
template <class Body>
void runVisit(Ipc::CmdProcessorI& processor, Ipc::CmdI& cmd, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        reportVisitFailure(processor, cmd, e.what());
    } catch (...) {
        reportVisitFailure(processor, cmd, UNKNOWN_ERROR);
    }
}

} // namespace vlmeta
