#pragma once

#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "shared/foundation/Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// One request or response: what a sender writes and what its receiver reads back.
struct WireCase {
    const char* what;
    std::function<json::Object()> write;
    const char* wire;
    std::function<void(const json::Object&)> readAndCheck;
};

inline void runCases(const std::vector<WireCase>& cases)
{
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(c.write()), c.wire);
        c.readAndCheck(obj(c.wire));
    }
}

} // namespace cmdtest
