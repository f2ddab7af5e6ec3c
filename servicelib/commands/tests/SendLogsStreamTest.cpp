// SendLogs over a real proxy and stub on 127.0.0.1: the archive's bytes follow the
// request, and the progress stream comes back one clone per message, then the command.
#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/SendLogs.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/SvcStub.h"
#include "shared/ipc/tests/TestCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Ipc;
using Progress = ProgressCmdVLSvcBase::Progress;

// The service's end: keeps what each request carried, opens the stream and hands the
// command back to the stub; further messages come from a thread of its own.
class ServiceEnd : public CmdProcessorVLSvcI, public ipctest::Waitable {
public:
    // Copies made while the request is handled, so a test can compare them without touching the
    // command.
    struct Got {
        std::string bytes;
        std::string userId;
    };

    // Destroying a std::thread that is still joinable terminates the process.
    ~ServiceEnd() override { joinWriter(); }

    void dispatch(std::shared_ptr<CmdI> cmd) override
    {
        // accept() leads to visit() below, which sets the first message before the command goes
        // back to the stub. The writer thread is started there too, so it may already be sending
        // when onRespReady() is called.
        cmd->accept(*this);
        stub->onRespReady(cmd);
    }
    void visit(SendLogs& cmd) override
    {
        const auto& logs = cmd.reqDta();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The length is passed explicitly because the archive may contain zero bytes.
            got_.push_back({std::string(reinterpret_cast<const char*>(logs.data()), logs.size()), cmd.userId().str()});
        }
        changed();
        cmd.firstProgressMsg("Collecting logs");
        // The thread shares ownership of the command, which therefore lives at least until the
        // last message has been sent.
        auto self = std::static_pointer_cast<SendLogs>(cmd.shared_from_this());
        // Guards writer_ against joinWriter() on another thread. The scope above had to close
        // first, as one thread can't lock a std::mutex twice.
        std::lock_guard<std::mutex> lock(mutex_);
        // The messages are copied into the thread, so it never reads the member. Assigning over a
        // thread that is still joinable would terminate the process, so a second request needs
        // joinWriter() in between.
        writer_ = std::thread([self, more = more] {
            for (const Progress& p : more)
                self->sendMoreProgress(p.first, p.second);
            // Ends the stream; the desktop sees it as {-1, ""}, the message waitForLast() looks
            // for.
            self->sendNoMoreProgress();
        });
    }
    bool errorInTransit(std::shared_ptr<CmdI>, const std::string& text) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            errors_.push_back(text);
        }
        changed();
        return false;
    }

    void joinWriter()
    {
        // The thread is swapped out under the lock but joined without it, so the other methods
        // aren't blocked meanwhile. A second call finds an empty thread and does nothing, which
        // lets both the fixture and the destructor call this.
        std::thread writer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            writer.swap(writer_);
        }
        if (writer.joinable())
            writer.join();
    }
    std::vector<Got> got()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return got_;
    }
    std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

    std::vector<Progress> more;  // set before the request arrives
    // Not owned. The fixture sets it before starting the stub, since dispatch() uses it unchecked.
    SvcStub* stub = nullptr;

private:
    std::vector<Got> got_;
    std::vector<std::string> errors_;
    std::thread writer_;
};

// The desktop's end: each visit takes one message and notes on which object it ran.
class DesktopEnd : public CmdProcessorVLSvcI, public ipctest::Waitable {
public:
    // Holds the object, so that no two visited objects can share an address.
    struct Taken {
        Progress progress;
        std::shared_ptr<CmdI> object;
    };

    void dispatch(std::shared_ptr<CmdI> cmd) override { cmd->accept(*this); }
    void visit(SendLogs& cmd) override
    {
        // Read during the visit, because the value belongs to the object being visited and the
        // original command later carries the end mark.
        const Progress p = cmd.curProgress();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            taken_.push_back({p, cmd.shared_from_this()});
        }
        changed();
    }
    bool errorInTransit(std::shared_ptr<CmdI>, const std::string& text) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            errors_.push_back(text);
        }
        changed();
        return false;
    }

    bool waitForLast()
    {
        // An error ends the wait as well, so a broken connection shows up in the checks that
        // follow instead of waiting for an end that won't come.
        return waitUntil([this] {
            return !errors_.empty() || (!taken_.empty() && ProgressCmdVLSvcBase::isLastMsg(taken_.back().progress));
        });
    }
    std::vector<Taken> taken()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_;
    }
    std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }
    // The commands hold this processor.
    void forget()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // taken_ keeps the commands alive and they keep this object alive; without the clear
        // neither would be freed.
        taken_.clear();
    }

private:
    std::vector<Taken> taken_;
    std::vector<std::string> errors_;
};

// Gives each test its own service, stub, proxy and desktop, so messages from one test can't reach
// another.
class SendLogsStream : public ::testing::Test {
protected:
    SendLogsStream()
    {
        // The factory is kept by the stub and holds the service only weakly, so it doesn't prolong
        // the service's life. It returns null once the service is gone, and for a tag other than
        // that of SendLogs.
        std::weak_ptr<ServiceEnd> weak = service;
        stub = std::make_unique<SvcStub>(
            0, true,
            [weak](std::uint8_t tag) -> std::shared_ptr<CmdI> {
                auto p = weak.lock();
                if (!p || tag != SendLogs::TAG)
                    return nullptr;
                return std::make_shared<SendLogs>(p);
            },
            600);
        // Must come before start(), after which a request could be dispatched. The proxy is built
        // last because it needs the stub's port.
        service->stub = stub.get();
        stub->start();
        proxy = std::make_unique<SvcProxy>(HostPort("127.0.0.1", std::to_string(stub->port())), Timeouts());
    }
    ~SendLogsStream() override
    {
        // The order matters: the client side closes before its collected messages are dropped, and
        // the writer finishes while the stub still exists.
        proxy.reset();
        desktop->forget();
        service->joinWriter();
        stub.reset();
    }

    // Sends the archive and waits for the stream's end.
    std::shared_ptr<SendLogs> send(const std::string& archive, Cfg::Id user)
    {
        SendLogs::LogBuffer buffer;
        buffer.resize(archive.size());
        // memcpy() may not be given a null pointer even for zero bytes, and an empty buffer's
        // data() can be null.
        if (!archive.empty())
            std::memcpy(buffer.data(), archive.data(), archive.size());
        // The command is returned to the test, which compares its address with the objects the
        // desktop was visited on.
        auto cmd = std::make_shared<SendLogs>(desktop, std::move(buffer), std::move(user));
        proxy->sendCmd(cmd);
        EXPECT_TRUE(desktop->waitForLast());
        return cmd;
    }

    std::shared_ptr<ServiceEnd> service = std::make_shared<ServiceEnd>();
    std::shared_ptr<DesktopEnd> desktop = std::make_shared<DesktopEnd>();
    std::unique_ptr<SvcStub> stub;
    std::unique_ptr<SvcProxy> proxy;
};

TEST_F(SendLogsStream, FirstMessageReachesTheDesktopAsACloneThenTheEndOnTheCommand)
{
    auto cmd = send("", Cfg::Id());

    const auto taken = desktop->taken();
    ASSERT_EQ(taken.size(), 2u);
    // Number 0 comes from firstProgressMsg(). It arrives on a clone, while the end mark -1 arrives
    // on the command that was sent.
    EXPECT_EQ(taken[0].progress, (Progress{0, "Collecting logs"}));
    EXPECT_NE(taken[0].object, cmd);
    EXPECT_EQ(taken[1].progress, (Progress{-1, ""}));
    EXPECT_EQ(taken[1].object, cmd);

    const auto got = service->got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "");
    EXPECT_EQ(got[0].userId, Cfg::Id::INVALID_ID);
    EXPECT_TRUE(desktop->errors().empty());
    EXPECT_TRUE(service->errors().empty());
}

// The writer thread queues its messages while the transport is still writing earlier
// ones; they leave one at a time in call order. The archive spans several read chunks.
TEST_F(SendLogsStream, ArchiveArrivesWholeAndMessagesQueuedDuringAWriteKeepTheirOrder)
{
    // Filled before send(), because visit() copies the list when the request arrives.
    for (int i = 1; i <= 30; ++i)
        service->more.push_back({i, "step " + std::to_string(i)});
    // Three full chunks and 17 bytes more, so the last read is a partial one.
    std::string archive(3 * SendLogs::FIRST_READ_CHUNK + 17, '\0');
    // The values step by 7 and wrap at 256: 3, 10, and so on up to 255 at index 36, then 6. A lost
    // or repeated stretch would break the pattern unless its length were a multiple of 256.
    for (std::size_t i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<char>(i * 7 + 3);

    auto cmd = send(archive, Cfg::Id("u=j/a=x", false));

    const auto got = service->got();
    ASSERT_EQ(got.size(), 1u);
    // Compared as a bool, since EXPECT_EQ would print both archives on failure.
    EXPECT_TRUE(got[0].bytes == archive);
    EXPECT_EQ(got[0].userId, "u=j/a=x");

    const auto taken = desktop->taken();
    // The first message, the 30 steps and the end mark.
    ASSERT_EQ(taken.size(), 32u);
    EXPECT_EQ(taken[0].progress, (Progress{0, "Collecting logs"}));
    std::set<std::shared_ptr<CmdI>> clones;
    for (int i = 1; i <= 30; ++i) {
        EXPECT_EQ(taken[i].progress, (Progress{i, "step " + std::to_string(i)}));
        clones.insert(taken[i].object);
    }
    clones.insert(taken[0].object);
    // A set keeps each pointer once, so 31 entries mean that the first message and all 30 steps
    // came on different objects.
    EXPECT_EQ(clones.size(), 31u);
    EXPECT_EQ(clones.count(cmd), 0u);
    EXPECT_EQ(taken[31].object, cmd);
    EXPECT_TRUE(desktop->errors().empty());
}

} // namespace
