#pragma once

#include "outside/libVLDB/CfgCmds.h"
#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "service/core/PresetsMerge.h"
#include "servicelib/cfg/CfgId.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace VLSvc {

// What every GetUserCfgProc shares whatever its part: the keys it asks for, the replies
// it collects and the error path. Each object serves one request.
class UserCfgRequest : public DBCmdProc {
public:
    using ErrorFn = std::function<void(const std::string& text)>;

    // Logs through DBCmdProc, then reports the first failure to the error callback;
    // nothing is reported after that.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

protected:
    // The keys of one request are the id's and its ancestors', which all differ in
    // length: ordering by length alone lists them from the global root down to the id.
    struct ByLength {
        bool operator()(const std::string& a, const std::string& b) const noexcept { return a.size() < b.size(); }
    };
    using Received = std::map<std::string, json::Value, ByLength>;

    explicit UserCfgRequest(ErrorFn onError) : onError_(std::move(onError)) {}

    // Sends one read per key: the id's own key only, or the id's and every ancestor's.
    // Without a connection the error callback runs at once.
    void send(DBProxies::HProxy& handle, const Cfg::Id& id, const std::string& partName, bool ownOnly);
    // Keeps the reply; true once every expected reply is in.
    bool receive(const Ipc::DB::GetCfgPart& cmd);
    // Reports a failure once (the callbacks are dropped afterwards).
    void fail(const std::string& text);
    // Both callbacks go; nothing more is reported.
    virtual void dropCallbacks() { onError_ = nullptr; }

    const Received& received() const noexcept { return received_; }
    bool ownOnly() const noexcept { return ownOnly_; }

private:
    ErrorFn onError_;
    Received received_;
    std::size_t expected_ = 0;
    bool ownOnly_ = false;
};

// Reads one configuration part of one node as it applies there: the node's own stored
// value with the values it inherits from its ancestors (global root first, the parent
// last), or the node's own value alone. Exactly one of the two callbacks runs, on the
// configuration database's reply thread, unless no reply ever comes.
template <class X>
class GetUserCfgProc : public UserCfgRequest {
public:
    using ResultFn = std::function<void(std::unique_ptr<X> part)>;

    GetUserCfgProc(ResultFn onResult, ErrorFn onError)
        : UserCfgRequest(std::move(onError)), onResult_(std::move(onResult))
    {
    }

    // ownOnly: only the node's own stored value, built without inherited values.
    void requestCfg(DBProxies::HProxy& handle, const Cfg::Id& id, bool ownOnly)
    {
        send(handle, id, X::PART_NAME, ownOnly);
    }

    using UserCfgRequest::visit;
    void visit(Ipc::DB::GetCfgPart& cmd) override
    {
        if (!receive(cmd) || !onResult_)
            return;
        std::unique_ptr<X> part;
        try {
            part = build();
        } catch (const std::exception& e) {
            fail(std::string("Stored configuration part is not readable. ") + e.what());
            return;
        }
        ResultFn onResult = std::move(onResult_);
        dropCallbacks();
        onResult(std::move(part));
    }

private:
    std::unique_ptr<X> build() const
    {
        const Received& parts = received();
        auto own = std::prev(parts.end());
        auto part = std::make_unique<X>(storedPartValue(own->second), !ownOnly());
        for (auto it = parts.begin(); it != own; ++it)
            part->deserializeParent(storedPartValue(it->second), true);
        return part;
    }

    void dropCallbacks() override
    {
        onResult_ = nullptr;
        UserCfgRequest::dropCallbacks();
    }

    ResultFn onResult_;
};

} // namespace VLSvc
