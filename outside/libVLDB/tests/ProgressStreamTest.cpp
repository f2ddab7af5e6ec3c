// Progress streams over a real proxy and stub: the order of messages, one clone per
// message, the end marker on the command itself, and the monitor's messages.
#include "outside/libVLDB/tests/DBTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace vldbtest {
namespace {

using namespace Ipc::DB;
using Progress = ProgressCmdDBBase::Progress;

// What the client's visits took out of the stream, and on which object.
struct Taken {
    // The number is a percentage for a backup and a message type for a monitor; a negative number
    // ends the stream in both cases.
    Progress progress;
    const Ipc::CmdI* object;
};

class StreamClient {
public:
    StreamClient()
    {
        // The reference cast throws std::bad_cast if a command without progress ever gets here.
        // The lock keeps a visit from changing the list while takenList copies it.
        client->onVisit = [this](Ipc::CmdI& cmd) {
            auto& stream = dynamic_cast<ProgressCmdDBBase&>(cmd);
            std::lock_guard<std::mutex> lock(mutex);
            taken.push_back({stream.curProgress(), &cmd});
        };
    }
    // The recorded commands hold the processor and the processor holds them; dropping the list
    // breaks that cycle, which would otherwise keep both alive.
    ~StreamClient() { client->forget(); }

    std::vector<Taken> takenList()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return taken;
    }

    std::shared_ptr<ClientProc> client = std::make_shared<ClientProc>();
    std::mutex mutex;
    std::vector<Taken> taken;
};

// The server opens the stream, hands the command back, and then writes count more
// messages from a thread of its own while the transport is writing earlier ones.
TEST(ProgressStream, MessagesArriveInOrderOneCloneEachThenTheEndOnTheCommand)
{
    for (int count : {0, 1, 40}) {
        SCOPED_TRACE(count);
        DBServer server;
        // serve is stored inside the processor, so capturing a shared_ptr to the processor there
        // would make it own itself and never be destroyed.
        std::weak_ptr<ServerProc> weakProc = server.processor;
        server.processor->serve = [count, weakProc](Ipc::CmdI& cmd) {
            auto backup = std::dynamic_pointer_cast<Backup>(cmd.shared_from_this());
            backup->firstProgressMsg("Starting Database Backup...");
            // The thread's own shared_ptr keeps the command alive after serve has returned.
            weakProc.lock()->spawn([backup, count] {
                for (int i = 1; i <= count; ++i)
                    backup->sendMoreProgress(i, "step " + std::to_string(i));
                backup->sendNoMoreProgress();
            });
        };
        StreamClient stream;
        auto proxy = server.proxy();
        auto backup = std::make_shared<Backup>(stream.client, "");
        proxy->sendCmd(backup);
        // Earlier messages come on clones and the client's own object is expected only with the
        // end marker, so waiting for that object waits for the whole stream.
        ASSERT_TRUE(stream.client->waitForDispatch(backup.get()));

        const std::vector<Taken> taken = stream.takenList();
        // Opening message, count steps and end marker: 40 steps make 42 entries. The assertion
        // stops the test before the indexing below could run past the list.
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(count) + 2);
        EXPECT_EQ(taken.front().progress, (Progress{0, "Starting Database Backup..."}));
        for (int i = 1; i <= count; ++i)
            EXPECT_EQ(taken[i].progress, (Progress{i, "step " + std::to_string(i)}));
        EXPECT_TRUE(ProgressCmdDBBase::isLastMsg(taken.back().progress));
        EXPECT_EQ(taken.back().progress.second, "");
        EXPECT_EQ(taken.back().object, backup.get());

        // Counting distinct addresses proves one clone per message only because the client's
        // recorded list still holds the clones, so no address can have been reused.
        std::set<const Ipc::CmdI*> clones;
        for (std::size_t i = 0; i + 1 < taken.size(); ++i) {
            EXPECT_NE(taken[i].object, backup.get());
            clones.insert(taken[i].object);
        }
        EXPECT_EQ(clones.size(), static_cast<std::size_t>(count) + 1);
        EXPECT_TRUE(stream.client->errors().empty());
    }
}

TEST(ProgressStream, IsLastMsgOnlyForNegativePercentages)
{
    // The sign alone decides: 100 with a closing text is still an ordinary message.
    EXPECT_TRUE(ProgressCmdDBBase::isLastMsg({-1, ""}));
    EXPECT_FALSE(ProgressCmdDBBase::isLastMsg({0, ""}));
    EXPECT_FALSE(ProgressCmdDBBase::isLastMsg({100, "done"}));
}

// A monitor's stream: the opening message, a change naming its mailing and folders, a
// restore and a keep-alive, each read back with packId and folders.
TEST(ProgressStream, MonitorMessagesReadBackIntoPackIdAndFolders)
{
    DBServer server;
    std::weak_ptr<ServerProc> weakProc = server.processor;
    server.processor->serve = [weakProc](Ipc::CmdI& cmd) {
        auto monitor = std::dynamic_pointer_cast<Monitor>(cmd.shared_from_this());
        monitor->onStart();
        weakProc.lock()->spawn([monitor] {
            std::string change = "pk-17";
            Monitor::addFolderToRespMsg(change, "new");
            Monitor::addFolderToRespMsg(change, "upload");
            monitor->onChange(Monitor::CHANGE, change);
            monitor->onChange(Monitor::RESTORE, "");
            monitor->ping();
            monitor->sendNoMoreProgress();
        });
    };
    StreamClient stream;
    auto proxy = server.proxy();
    auto monitor = std::make_shared<Monitor>(stream.client, "anna");
    proxy->sendCmd(monitor);
    ASSERT_TRUE(stream.client->waitForDispatch(monitor.get()));

    struct Read {
        int type;
        std::string packId;
        std::vector<std::string> folders;
        bool operator==(const Read&) const = default;
    };
    std::vector<Read> reads;
    // Here the first member carries the monitor's message type, and the single text is split into
    // packId and folders.
    for (const Taken& t : stream.takenList())
        reads.push_back({t.progress.first, Monitor::packId(t.progress.second), Monitor::folders(t.progress.second)});
    // The opening message and the keep-alive look the same to the client: NO_CHANGE with an empty
    // text. The negative end marker closes this stream too.
    const std::vector<Read> expected{
        {Monitor::NO_CHANGE, "", {}},
        {Monitor::CHANGE, "pk-17", {"new", "upload"}},
        {Monitor::RESTORE, "", {}},
        {Monitor::NO_CHANGE, "", {}},
        {-1, "", {}},
    };
    EXPECT_TRUE(reads == expected);
}

TEST(ProgressStream, MonitorTextsThatDoNotParseNameNoFolders)
{
    struct Row {
        std::string text;
        std::string packId;
        std::vector<std::string> folders;
    };
    // packId is the text before the newline. What follows counts only if it is a JSON array of
    // strings; numbers, an object or broken JSON give no folders and no exception.
    const std::vector<Row> rows{
        {"pk", "pk", {}},
        {"pk\n[\"a\",\"b\"]", "pk", {"a", "b"}},
        {"pk\nnot json", "pk", {}},
        {"pk\n[1,2]", "pk", {}},
        {"pk\n{\"a\":1}", "pk", {}},
        {"", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Monitor::packId(row.text), row.packId);
        EXPECT_EQ(Monitor::folders(row.text), row.folders);
    }
}

TEST(ProgressStream, AddFolderSkipsEmptyAndRepeatedWords)
{
    std::string text = "pk";
    Monitor::addFolderToRespMsg(text, "");
    // Comparing the whole text shows that an empty word does not even leave a separator behind.
    EXPECT_EQ(text, "pk");
    Monitor::addFolderToRespMsg(text, "attach");
    Monitor::addFolderToRespMsg(text, "attach");
    Monitor::addFolderToRespMsg(text, "deleted");
    EXPECT_EQ(Monitor::packId(text), "pk");
    EXPECT_EQ(Monitor::folders(text), (std::vector<std::string>{"attach", "deleted"}));
}

} // namespace
} // namespace vldbtest
