// "Open Lettrove" starts the desktop program as a real child process: a stand-in that
// writes its arguments down.
#include "watch/tests/RecordingTray.h"
#include "watch/WatchController.h"

#include "tests/support/TempDir.h"
#include "tests/support/svcstub/TestWait.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The children of this process that ended and were not reaped.
int zombieChildren()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Entries that are no process, and processes that ended during the walk, yield no line and
        // are skipped.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last one. In "12 (a) b) Z 7" the text from two characters
        // after it is "Z 7": the state, then the parent's id.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        count += parent == ::getpid() && state == 'Z';
    }
    return count;
}

class WatchOpenGui : public ::testing::Test {
public:
    WatchOpenGui()
    {
        std::ofstream script(standIn);
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.$$\"\nmv \"$0.args.$$\" \"$0.args\"\n";
        // The script has to be closed before it is started: its text must be on disk, and Linux
        // refuses to execute a file that is open for writing.
        script.close();
        std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    }

    std::unique_ptr<WatchController> controllerFor(const std::string& program, const std::string& cfgId)
    {
        auto owned = std::make_unique<RecordingTray>();
        // Ownership moves to the controller below; this pointer is for looking in and must not be
        // used after that controller is gone.
        tray = owned.get();
        return std::make_unique<WatchController>(WatchController::CHECK_PERIOD, WatchController::Check(),
                                                 std::move(owned), GuiCommand::make(program, nullptr, "/nowhere", cfgId));
    }

    // The two paths below are built from this folder, so it has to be declared before them.
    testfs::TempDir dir;
    std::filesystem::path standIn = dir.path() / "stand-in";
    std::filesystem::path args = dir.path() / "stand-in.args";
    RecordingTray* tray = nullptr;
};

TEST_F(WatchOpenGui, StartsTheProgramWithTheIdOrWithoutArgumentsAndReapsIt)
{
    struct Case {
        std::string cfgId;
        std::string args;
    };
    const std::vector<Case> cases = {{"u=ann", "-cfg\nu=ann\n"}, {"", "\n"}, {"u=J\xC3\xBCrgen", "-cfg\nu=J\xC3\xBCrgen\n"}};
    for (const Case& c : cases) {
        // The file of the case before would end the wait below at once.
        std::filesystem::remove(args);
        auto controller = controllerFor(standIn.string(), c.cfgId);
        tray->handlers.open(); // a click on the icon or on the balloon
        ASSERT_TRUE(vltest::eventually([&] { return std::filesystem::exists(args); })) << c.cfgId;
        EXPECT_EQ(readFile(args), c.args);
    }
    // The script can still be running when its file appears, and it is reaped some time after it
    // ends, so this waits for the count to drop to zero.
    EXPECT_TRUE(vltest::eventually([] { return zombieChildren() == 0; }));
}

TEST_F(WatchOpenGui, AMissingProgramIsLoggedAndChangesNothing)
{
    auto controller = controllerFor((dir.path() / "missing").string(), "u=ann");
    // The tail is opened before the start so that the failure line falls into it.
    vltest::LogTail log;
    controller->openGui();
    EXPECT_TRUE(log.contains("Failed to execute")) << log.text();
    EXPECT_EQ(controller->exitCode(), 0);
}

} // namespace
