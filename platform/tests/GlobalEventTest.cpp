// The named event every user's processes share: which flag files set it, and the thread
// that waits for it.
#include "platform/event/GlobalEventWatcher.h"

#include "tests/support/TempDir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Must differ from the user that runs the tests, or the ownership case proves nothing.
constexpr uid_t kOtherUser = 65534;

// Gives a pid that no longer names a process. Without the waitpid() the child would remain a
// zombie, whose pid still exists. The child leaves through _exit() so that it does not run the
// test program's exit handlers.
pid_t deadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Gives each test its own runtime folder through VL_RUNTIME_DIR. The constructor body runs after
// the members are set up, so the "events" folder appears only once the event exists. The
// destructor clears the variable so that later tests do not inherit it.
class GlobalEventFiles : public ::testing::Test {
public:
    GlobalEventFiles() { fs::create_directories(runtime.path() / "events"); }
    ~GlobalEventFiles() override { ::unsetenv("VL_RUNTIME_DIR"); }

    // Puts text into the flag file directly, so that a test can give it content of its own
    // choosing. The stream closes on return, so the text is in the file before the next call.
    void write(const std::string& text)
    {
        std::ofstream out(event.file(), std::ios::trunc);
        out << text;
    }

    // Members are initialised in the order of declaration, so the folder must come before the
    // variable that names it.
    testfs::TempDir runtime;
    // Before the event, which takes its folder from the variable.
    bool runtimeSet = ::setenv("VL_RUNTIME_DIR", runtime.path().c_str(), 1) == 0;
    // The "Global\" prefix does not become part of the file name, as the first test checks.
    platform::GlobalEvent event{"Global\\ShutdownVLWatch"};
};

TEST_F(GlobalEventFiles, IsSetOnlyByALiveSetterOwningTheFolder)
{
    EXPECT_EQ(event.file(), runtime.path() / "events" / "ShutdownVLWatch");
    struct Case {
        const char* name;
        std::function<void(GlobalEventFiles&)> make;
        bool set;
    };
    // The text must be one positive number: the test's own pid passes with a line break after it
    // but not with an "x".
    const std::vector<Case> cases = {
        {"missing file", [](GlobalEventFiles&) {}, false},
        {"own live pid", [](GlobalEventFiles& t) { t.write(std::to_string(::getpid()) + "\n"); }, true},
        {"pid 1 (another user's live process)", [](GlobalEventFiles& t) { t.write("1"); }, true},
        {"dead pid", [](GlobalEventFiles& t) { t.write(std::to_string(deadPid())); }, false},
        {"empty", [](GlobalEventFiles& t) { t.write(""); }, false},
        {"not a number", [](GlobalEventFiles& t) { t.write("shutdown"); }, false},
        {"number and text", [](GlobalEventFiles& t) { t.write(std::to_string(::getpid()) + "x"); }, false},
        {"zero", [](GlobalEventFiles& t) { t.write("0"); }, false},
        {"negative", [](GlobalEventFiles& t) { t.write("-1"); }, false},
        {"owned by another user",
         [](GlobalEventFiles& t) {
             // The pid is a live one, so only the owner can make this case fail. Giving a file
             // away needs root rights or CAP_CHOWN; without them the assertion fails and leaves
             // just this lambda.
             t.write(std::to_string(::getpid()));
             ASSERT_EQ(::chown(t.event.file().c_str(), kOtherUser, kOtherUser), 0);
         },
         false},
        {"a link to a good file",
         [](GlobalEventFiles& t) {
             // The target holds a live pid and would do as a plain flag file, so the result shows
             // that the link itself is refused.
             const fs::path target = t.runtime.path() / "elsewhere";
             std::ofstream(target) << ::getpid();
             fs::create_symlink(target, t.event.file());
         },
         false},
        {"a folder", [](GlobalEventFiles& t) { fs::create_directory(t.event.file()); }, false},
        {"events folder missing", [](GlobalEventFiles& t) { fs::remove_all(t.runtime.path() / "events"); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty folder, whatever the last one left: a file, a link, a
        // folder or nothing. Removing a link keeps its target, so "elsewhere" is removed
        // separately.
        fs::remove_all(runtime.path() / "events");
        fs::remove_all(runtime.path() / "elsewhere");
        fs::create_directories(runtime.path() / "events");
        c.make(*this);
        EXPECT_EQ(event.isSet(), c.set) << c.name;
    }
}

TEST_F(GlobalEventFiles, SetAndResetLeaveNothingElseBehind)
{
    // set() has to replace a file whose content is no pid.
    write("garbage");
    event.set();
    EXPECT_TRUE(event.isSet());
    event.reset();
    EXPECT_FALSE(event.isSet());
    // A second reset finds no file and must not throw.
    event.reset();
    // The folder must be empty, so a leftover temporary file would fail the test as well.
    EXPECT_TRUE(fs::is_empty(runtime.path() / "events"));
    fs::remove_all(runtime.path() / "events");
    EXPECT_THROW(event.set(), std::system_error);
}

// The rule applies to what follows the prefix: "Global\" alone leaves an empty name, and
// "Global\.." leaves the parent folder.
TEST(GlobalEventName, RefusesNamesThatAreNoFileName)
{
    for (const char* name : {"", "Global\\", "a/b", "..", "Global\\.."})
        EXPECT_THROW(platform::GlobalEvent{name}, std::invalid_argument) << name;
}

// Counts the watcher's calls and lets the test wait for the first, with a bound.
struct Calls {
    void note(std::string what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(std::move(what));
        cv.notify_all();
    }
    // The predicate looks at the list itself, so a call noted before the wait began is not missed.
    // After ten seconds without one the result is false, and the test fails instead of hanging.
    bool waitForOne()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); });
    }
    // Returns a copy made under the lock, so the caller can compare it while the watcher may still
    // add calls.
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> seen;
};

class GlobalEventWatch : public GlobalEventFiles {
public:
    // Both callbacks write to this fixture's calls, so the watcher must be destroyed before the
    // fixture; the tests keep it in a local pointer. Problems get a prefix that tells them from
    // "set".
    std::unique_ptr<platform::GlobalEventWatcher> watch()
    {
        return std::make_unique<platform::GlobalEventWatcher>(
            event, [this] { calls.note("set"); }, [this](const std::string& text) { calls.note("problem " + text); });
    }
    Calls calls;
};

TEST_F(GlobalEventWatch, ReportsASetLaterOrAlreadySetEventOnce)
{
    for (const bool before : {false, true}) {
        // No watcher exists at this point, so the list can be cleared without the lock.
        calls.seen.clear();
        event.reset();
        if (before)
            event.set();
        auto watcher = watch();
        if (!before) {
            write(std::to_string(deadPid())); // a stale file wakes the watcher but sets nothing
            event.set();
        }
        ASSERT_TRUE(calls.waitForOne());
        // The calls are read after the watcher is gone, and the comparison with the whole list
        // also rules out a second "set" or a problem.
        watcher.reset();
        EXPECT_EQ(calls.taken(), std::vector<std::string>{"set"}) << before;
    }
}

TEST_F(GlobalEventWatch, StopsWithoutAnEventAndEndsOnAMissingFolder)
{
    // The file exists but holds no pid, so a watcher that starts and ends at once must report
    // nothing.
    write("shutdown");
    watch().reset();
    EXPECT_TRUE(calls.taken().empty());

    fs::remove_all(runtime.path() / "events");
    auto watcher = watch();
    // A missing folder is reported through the problem callback, not by an exception from the
    // constructor.
    ASSERT_TRUE(calls.waitForOne());
    watcher.reset();
    const auto seen = calls.taken();
    ASSERT_EQ(seen.size(), 1u);
    // rfind() with position 0 tests only the beginning, which leaves the system's error text after
    // the path open.
    EXPECT_EQ(seen[0].rfind("problem Cannot watch " + (runtime.path() / "events").string(), 0), 0u) << seen[0];
}

} // namespace
