// Starting the connection set afresh while a connection still looks its host name up:
// neither init nor reset waits for the lookup, and every let-go connection is still
// joined once the lookup answers.
#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/ipc/SvcProxy.h"

#include "tests/support/svcstub/TestWait.h"

#include <boost/asio/error.hpp>
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// A host-name lookup that answers nobody until it is released; from then on it answers
// every lookup at once, with "host not found".
class SilentResolver {
public:
    ~SilentResolver() { release(); }

    Ipc::SvcProxy::Resolver hook()
    {
        return [this](const Ipc::HostPort&, Ipc::SvcProxy::ResolveAnswer answer) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!released_) {
                    waiting_.push_back(std::move(answer));
                    asked_.set();
                    return;
                }
            }
            answer(boost::asio::error::host_not_found, {});
        };
    }
    bool waitAsked() { return asked_.wait(); }
    void release()
    {
        std::vector<Ipc::SvcProxy::ResolveAnswer> answers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
            answers.swap(waiting_);
        }
        for (auto& answer : answers)
            answer(boost::asio::error::host_not_found, {});
    }

private:
    std::mutex mutex_;
    std::vector<Ipc::SvcProxy::ResolveAnswer> waiting_;
    bool released_ = false;
    vltest::Flag asked_;
};

struct FailureProbe : Ipc::CmdProcessorVLSvcI {
    void dispatch(std::shared_ptr<Ipc::CmdI>) override {}
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            error = text;
        }
        failed.set();
        return true;
    }
    std::mutex mutex;
    std::string error;
    vltest::Flag failed;
};

void send(const std::shared_ptr<FailureProbe>& probe)
{
    Proxies::inst().vlSvcProxy().sendCmd(std::make_shared<Ipc::SvcRegistered>(probe));
}

class ConnectionReset : public ::testing::Test {
protected:
    void SetUp() override
    {
        boost::filesystem::create_directories(Proxies::cfgFilePath().parent_path());
        boost::filesystem::ofstream file(Proxies::cfgFilePath());
        file << R"({"vlsvc_host": "lookup.invalid:5101"})";
    }
    void TearDown() override
    {
        resolver.release();
        Proxies::inst().reset(false);
        EXPECT_TRUE(Proxies::inst().waitRetired(vltest::WAIT_LIMIT));
        Proxies::inst().setResolver({});
        boost::filesystem::remove(Proxies::cfgFilePath());
    }

    SilentResolver resolver;
};

TEST_F(ConnectionReset, ALookupThatNeverAnswersHoldsNeitherInitNorReset)
{
    Proxies::inst().setResolver(resolver.hook());
    Proxies::inst().init("", "ann");
    auto first = std::make_shared<FailureProbe>();
    send(first);
    ASSERT_TRUE(resolver.waitAsked());

    // On a thread of their own: calls that waited for the lookup would keep it until the
    // release below, and the bounded wait fails instead of the test hanging.
    auto second = std::make_shared<FailureProbe>();
    vltest::Flag returned;
    std::thread caller([&] {
        Proxies::inst().init("", "ann");
        send(second);
        Proxies::inst().reset(true);
        returned.set();
    });
    const bool heldNeither = returned.wait();
    resolver.release();
    caller.join();
    EXPECT_TRUE(heldNeither);

    // Once the lookups answer, both let-go connections end: their commands fail and
    // their threads are joined.
    ASSERT_TRUE(Proxies::inst().waitRetired(vltest::WAIT_LIMIT));
    for (const auto& probe : {first, second}) {
        ASSERT_TRUE(probe->failed.isSet());
        std::lock_guard<std::mutex> lock(probe->mutex);
        EXPECT_NE(probe->error.find("IPC client is stopping"), std::string::npos) << probe->error;
    }
}

} // namespace
