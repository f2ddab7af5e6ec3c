#pragma once

#include "tests/support/svcstub/ScriptedStub.h"

#include "servicelib/commands/DiscoveryBase.h"
#include "shared/foundation/Json.h"
#include "shared/foundation/ThreadPool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace vltest {

// A stand-in for the service that answers configuration requests from a JSON fixture:
//
//   {"nodes": {"u=ann/o=sales/a=acme": {"app": {...}, "reg": {...}, ...}, ...},
//    "users": {"ann": [{"id": "...", "descr": "...", "disabled": false, "ou_env_var": "..."}]},
//    "svc_registered": true}
//
// A get-part request answers the node itself, or with the prefix flag every node whose
// id is the given id or continues it after a '/'; the part is the node's entry under
// the part's name ({} when missing). CfgIdsForUser answers the user's list (none for an
// unknown user); SvcRegistered answers "svc_registered" (false when missing); set-part, node removal and ProcessPack are answered empty (every
// request is recorded, see requests()).
class SvcFixtureStub {
public:
    explicit SvcFixtureStub(const std::string& fixture);

    std::uint16_t port() const { return stub_.port(); }
    std::string address() const { return stub_.address(); }
    std::vector<ScriptedStub::Request> requests() const { return stub_.requests(); }
    bool waitForRequests(std::size_t count) const { return stub_.waitForRequests(count); }
    // The next request with this tag closes its connection instead of being answered.
    void dropNext(std::uint8_t tag);
    // Answers IPv4 discovery requests on the options' interface and port, as the
    // service does, with {"host": "127.0.0.1", "port": this stub's port}, or with the
    // given answer instead. Tests pass 127.0.0.1 as the interface.
    void answerDiscovery(const Ipc::DiscoveryOptions& options, const json::Object& answer = json::Object());
    int discoveryRequests() const { return discoveryRequests_; }

private:
    ScriptedStub::Action handle(Ipc::CmdI& cmd);
    void listenForDiscovery(json::Object answer);

    json::Object fixture_;
    std::mutex mutex_;
    std::multiset<std::uint8_t> drops_;
    ScriptedStub stub_;
    std::atomic<int> discoveryRequests_{0};
    // Last, so the responder stops before anything it uses goes.
    std::unique_ptr<ThreadPool> discoveryPool_;
    std::unique_ptr<Ipc::DiscoveryBase> responder_;

public:
    ~SvcFixtureStub();
};

} // namespace vltest
