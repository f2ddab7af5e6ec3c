#pragma once

#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "shared/foundation/Json.h"

#include <memory>
#include <sstream>
#include <string>

namespace cmdtest {

// A processor for commands that are only written and read here.
struct NullProcessor : Ipc::CmdProcessorVLSvcI {
    void dispatch(std::shared_ptr<Ipc::CmdI>) override {}
};

inline std::shared_ptr<Ipc::CmdProcessorI> proc() { return std::make_shared<NullProcessor>(); }

// Compact JSON text, members in stored order: the exact text that goes on the wire.
inline std::string text(const json::Object& obj)
{
    std::ostringstream os;
    os << obj;
    return os.str();
}

inline json::Object obj(const std::string& jsonText) { return json::strToObject(jsonText); }

} // namespace cmdtest
