#pragma once

#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/config/tree/CfgPartProc.h"
#include "preview/qtmfc/AppBase.h"

#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"
#include "tests/support/capture/FrameRelay.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cfgtreetest {

// What a part loader's owner is in these tests: only the type of its back pointer.
struct LoaderOwner {};

template <class Item>
using TestLoader = CfgPartProc<Item, LoaderOwner>;

// The database server, the service seeded with a fixture (see vldemo seed-cfg), and a
// relay in front of the service that counts and cuts requests.
class SeededService {
public:
    // operatorSite: the operator's address the service calls (none: calls fail at once).
    explicit SeededService(const std::string& fixture,
                           const std::string& operatorSite = capturetest::ServiceProcess::CLOSED_SITE);
    capturetest::FrameRelay& relay() { return *relay_; }

private:
    testfs::TempDir dbData_;
    std::optional<testdb::DBServerProcess> db_;
    std::optional<capturetest::ServiceProcess> svc_;
    std::optional<capturetest::FrameRelay> relay_;
};

// The desktop program's connection set pointed at a service, with scripted boxes.
class LoaderTestBase : public procstest::ProxiesTestBase {
protected:
    void SetUp() override;
    void TearDown() override;
    void useService(std::uint16_t port);

    template <class Item>
    std::shared_ptr<TestLoader<Item>> makeLoader()
    {
        return std::make_shared<TestLoader<Item>>(&owner);
    }

    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
    LoaderOwner owner;
};

} // namespace cfgtreetest
