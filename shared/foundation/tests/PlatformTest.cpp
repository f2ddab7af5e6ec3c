/*
 * Exercises folder lookup, temporary file names, and the copying, moving and locking of files on a
 * real file system. The copy and move tests build their input in a ScratchDir, call the Platform
 * singleton and then inspect the disk as well as the result. Work that would change the whole
 * process, such as a new log folder or a file size limit, and work that needs a second process
 * holding a file, runs in a Child whose outcome the parent checks afterwards. Moves across devices
 * need a second writable file system and are skipped without one. VL_PROGRAMDATA and
 * VL_LOCALAPPDATA must be set before the program starts.
 */
#include "shared/foundation/KnownFolders.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/TempFileName.h"
#include "shared/foundation/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>

namespace fs = boost::filesystem;
using testsupport::Child;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::writeFile;

namespace {

// Sets or clears environment variables for the scope and restores them afterwards.
class EnvOverride {
public:
    void set(const char* name, std::optional<std::string> value)
    {
        const char* old = std::getenv(name);
        // The old value is copied at once, because the pointer from getenv may no longer be valid
        // after the setenv in apply. nullopt records a variable that was absent, which is not the
        // same as one set to an empty string.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        apply(name, value);
    }
    ~EnvOverride()
    {
        // Undone last to first: if one name was set twice, the earliest entry holds the true
        // original and must be applied last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            apply(it->first.c_str(), it->second);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value)
    {
        // The final 1 makes setenv replace an existing value; with 0 it would silently keep the
        // old one.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(KnownFolders, AbsoluteFoldersFromTheEnvironmentInOrder)
{
    using Opt = std::optional<std::string>;
    struct Case {
        Opt localAppData, xdgDataHome, home;
        const char* expected;
    };
    // VL_LOCALAPPDATA wins over XDG_DATA_HOME, which wins over HOME with .local/share appended.
    // Empty and relative values count as unset, so "relative" and "also/relative" are both passed
    // over and HOME=/h gives /h/.local/share.
    const Case cases[] = {
        {"/l", "/x", "/h", "/l"},
        {std::nullopt, "/x", "/h", "/x"},
        {"", "/x", "/h", "/x"},
        {std::nullopt, std::nullopt, "/h", "/h/.local/share"},
        {"relative", "also/relative", "/h", "/h/.local/share"},
    };
    for (const Case& c : cases) {
        // One object per case, so that the starting values are back in place before the next case
        // and for later tests.
        EnvOverride env;
        env.set("VL_LOCALAPPDATA", c.localAppData);
        env.set("XDG_DATA_HOME", c.xdgDataHome);
        env.set("HOME", c.home);
        EXPECT_EQ(knownFolders::localAppData(), fs::path(c.expected));
    }

    // Here a single variable decides, with /var/lib as the fixed fallback for absent, empty and
    // relative values.
    const std::pair<Opt, const char*> programData[] = {
        {"/p", "/p"}, {std::nullopt, "/var/lib"}, {"", "/var/lib"}, {"rel", "/var/lib"}};
    for (const auto& [value, expected] : programData) {
        EnvOverride env;
        env.set("VL_PROGRAMDATA", value);
        EXPECT_EQ(knownFolders::programData(), fs::path(expected));
    }
}

TEST(KnownFolders, WithoutHomeVariableTheAccountsHomeIsUsed)
{
    EnvOverride env;
    env.set("VL_LOCALAPPDATA", std::nullopt);
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    fs::path folder = knownFolders::localAppData();
    // The account's home differs between machines, so only the shape of the result is checked:
    // absolute, and ending in the "share" of .local/share.
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_EQ(folder.filename(), "share");
}

TEST(Platform, FoldersAndProgramFacts)
{
    const Platform& p = Platform::inst();
    // A path cannot be built from a null pointer, so this test relies on the variable being set.
    const fs::path programData = std::getenv("VL_PROGRAMDATA");
    EXPECT_EQ(p.vellomarPrefix(), "VL");
    EXPECT_EQ(p.vellomarDirName(), "Vellomar");
    EXPECT_EQ(p.vellomarSystemConfigDir(), programData / "Vellomar");
    EXPECT_EQ(p.vellomarUserConfigDir(), fs::path(std::getenv("VL_LOCALAPPDATA")) / "Vellomar");
    EXPECT_EQ(p.exeName(), "foundation_platform_tests");
    // equivalent compares device and inode, not spelling, so the check holds even if the two paths
    // are written differently.
    EXPECT_TRUE(fs::equivalent(p.exeFullPath(), "/proc/self/exe"));
    EXPECT_TRUE(p.exeFullPath().is_absolute());
    EXPECT_EQ(p.exeDir() / p.exeName(), p.exeFullPath());
    // The default configuration file is named after the program, with "Config.json" joined on
    // without a separator.
    EXPECT_EQ(p.defCfgPath(), programData / "Vellomar" / "foundation_platform_testsConfig.json");
    EXPECT_EQ(p.resDir(), p.exeDir() / "res");
    EXPECT_EQ(p.licensesDir(), p.exeDir() / "licences");
    // regex_match has to cover the whole string, so exactly four dotted numbers pass and a
    // trailing suffix would fail.
    EXPECT_TRUE(std::regex_match(p.exeVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << p.exeVersion();
}

TEST(Platform, LogFolderIsUnderTheSystemFolderUntilChanged)
{
    // changeLogDir alters the singleton for the rest of the process. In a child the change ends
    // with it, and later tests still log to the usual folder.
    Child child([] {
        Platform& p = Platform::inst();
        EXPECT_EQ(p.vellomarLogDir(), p.vellomarSystemConfigDir() / "log");
        p.changeLogDir(p.vellomarLogDir() / "svc");
        EXPECT_EQ(p.vellomarLogDir(), p.vellomarSystemConfigDir() / "log" / "svc");
    });
    EXPECT_TRUE(child.succeeded());
}

TEST(TempFileName, CollisionsStepBySeventeen)
{
    struct Case {
        std::vector<int> taken;
        unsigned start;
        const char* expected;
    };
    // Each taken name adds 17 to the number: with 4711 and 4728 in use the result is 4711 + 2 * 17
    // = 4745. The number may gain a digit, as 9999 + 17 = 10016 shows. In the last case 4728 is
    // taken, but the start itself is free and is used unchanged.
    const Case cases[] = {
        {{}, 4711, "logs_4711.zip"},
        {{4711}, 4711, "logs_4728.zip"},
        {{4711, 4728}, 4711, "logs_4745.zip"},
        {{9999}, 9999, "logs_10016.zip"},
        {{4728}, 4711, "logs_4711.zip"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        for (int n : c.taken) {
            fs::path name = dir / ("logs_" + std::to_string(n) + ".zip");
            // A folder takes a name as well as a file does.
            if (n % 2 == 0)
                fs::create_directory(name);
            else
                writeFile(name, "");
        }
        EXPECT_EQ(tempFileName::firstFreeName(dir.path(), "logs", ".zip", c.start), dir / c.expected);
    }
}

TEST(TempFileName, UnsafeCharactersAreReplacedAndDotPrefixesRefused)
{
    // Slashes, backslashes and control characters, including NUL and 0x7f, each turn into one
    // underscore, while UTF-8 letters and dots stay. "../../etc/passwd" thus becomes a single name
    // without any folder part. The NUL case passes its length of 8, since a plain literal would
    // end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"logs", "logs"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a\\b", "a_b"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"line\nbreak\ttab\x7f", "line_break_tab_"},
        {"Zählung", "Zählung"},
        {"...", "..."},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(tempFileName::sanitizePrefix(in), out);
        EXPECT_EQ(tempFileName::sanitizeSuffix(in), out);
    }
    // A prefix that is exactly "." or ".." is an error instead of being rewritten. The same text
    // is accepted as a suffix, because a suffix follows other characters in the finished name.
    EXPECT_THROW(tempFileName::sanitizePrefix("."), fs::filesystem_error);
    EXPECT_THROW(tempFileName::sanitizePrefix(".."), fs::filesystem_error);
    EXPECT_EQ(tempFileName::sanitizeSuffix(".."), "..");
}

TEST(Platform, TempFileNamesStayInThePrivateTmpFolder)
{
    const Platform& p = Platform::inst();
    const fs::path tmp = p.vellomarSystemConfigDir() / "Tmp";
    fs::path name = p.genPath4TempFile("logs", ".zip");
    EXPECT_EQ(name.parent_path(), tmp);
    EXPECT_TRUE(std::regex_match(name.filename().string(), std::regex(R"(logs_\d+\.zip)"))) << name;
    // substr(5) drops "logs_" and leaves the number. The bound is 11700, which allows a start
    // below 10000 and a hundred collision steps of 17.
    EXPECT_LT(std::stoi(name.stem().string().substr(5)), 10000 + 17 * 100);
    EXPECT_FALSE(fs::exists(name)) << "the caller creates the file";
    struct stat st;
    ASSERT_EQ(::stat(tmp.c_str(), &st), 0);
    // The mask removes the file type bits; what remains must grant access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The slashes in both arguments are replaced before the name is joined to the folder, so the
    // parent is still Tmp despite the "../" parts.
    fs::path hostile = p.genPath4TempFile("../../escape/x", "/../y.vlm");
    EXPECT_EQ(hostile.parent_path(), tmp);
    EXPECT_THROW(p.genPath4TempFile("..", ".vlm"), fs::filesystem_error);
}

// Builds a small tree: a.txt, sub/b.txt, and a link to a file outside the tree.
void makeTree(const fs::path& root, const fs::path& outside)
{
    fs::create_directories(root / "sub");
    writeFile(root / "a.txt", "A");
    writeFile(root / "sub" / "b.txt", "B");
    // The link stores the outside path exactly as passed, which lets the copy tests compare it
    // with read_symlink.
    fs::create_symlink(outside, root / "link");
}

TEST(Platform, CopyDirWithoutOverwriteKeepsExistingFilesAndCopiesLinksAsLinks)
{
    ScratchDir dir;
    writeFile(dir / "secret", "outside the tree");
    makeTree(dir / "from", dir / "secret");
    // Opening a FIFO for reading waits for a writer, so a copy that treated it as an ordinary file
    // could hang here.
    ASSERT_EQ(::mkfifo((dir / "from" / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "to" / "sub");
    writeFile(dir / "to" / "sub" / "b.txt", "kept");
    writeFile(dir / "to" / "extra", "kept too");

    // Without overwrite the trees are merged: a.txt is added, while the existing sub/b.txt and the
    // unrelated "extra" keep their contents.
    Platform::inst().copyDir(dir / "from", dir / "to", false);
    EXPECT_EQ(readFile(dir / "to" / "a.txt"), "A");
    EXPECT_EQ(readFile(dir / "to" / "sub" / "b.txt"), "kept");
    EXPECT_EQ(readFile(dir / "to" / "extra"), "kept too");
    EXPECT_TRUE(fs::is_symlink(dir / "to" / "link"));
    EXPECT_EQ(fs::read_symlink(dir / "to" / "link"), dir / "secret");
    // symlink_status looks at the entry itself, so even a dangling link left under this name would
    // be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "to" / "fifo"))) << "special files are skipped";
}

TEST(Platform, CopyDirWithOverwriteLeavesExactlyTheSource)
{
    ScratchDir dir;
    writeFile(dir / "secret", "outside");
    makeTree(dir / "from", dir / "secret");
    fs::create_directories(dir / "to" / "sub");
    writeFile(dir / "to" / "sub" / "b.txt", "old");
    writeFile(dir / "to" / "stale", "old");

    // With overwrite the target is replaced as a whole and not merged, so "stale", which the
    // source lacks, has to disappear.
    Platform::inst().copyDir(dir / "from", dir / "to", true);
    EXPECT_EQ(readFile(dir / "to" / "a.txt"), "A");
    EXPECT_EQ(readFile(dir / "to" / "sub" / "b.txt"), "B");
    EXPECT_FALSE(fs::exists(dir / "to" / "stale"));
    EXPECT_TRUE(fs::is_symlink(dir / "to" / "link"));
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"from", "secret", "to"})) << "no staging copy left behind";
}

TEST(Platform, FailedCopyDirWithOverwriteKeepsTheOldTarget)
{
    ScratchDir dir;
    fs::create_directories(dir / "from");
    writeFile(dir / "from" / "a.small", "A");
    writeFile(dir / "from" / "b.large", std::string(64 * 1024, 'L'));
    fs::create_directories(dir / "to");
    writeFile(dir / "to" / "old", "old content");

    Child child([&] {
        // Files may not grow past 4 KiB in this process: the copy of b.large fails
        // half-way, even for root.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child, which gives copyDir an error to throw. The 65536 bytes of b.large exceed 4096,
        // while a.small fits. The hard limit is lowered too, so this must not happen in the
        // parent.
        rlimit limit{4096, 4096};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_THROW(Platform::inst().copyDir(dir / "from", dir / "to", true), fs::filesystem_error);
    });
    EXPECT_TRUE(child.succeeded());

    EXPECT_EQ(readFile(dir / "to" / "old"), "old content");
    EXPECT_FALSE(fs::exists(dir / "to" / "a.small"));
    // Only "from" and "to" may remain; a third entry would be a leftover of the failed copy.
    std::size_t entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    EXPECT_EQ(entries, 2u) << "the half-made copy is removed";
}

TEST(Platform, CopyCopiesAFileOnlyToAFreeName)
{
    ScratchDir dir;
    writeFile(dir / "a", "A");
    Platform::inst().copy(dir / "a", dir / "b");
    EXPECT_EQ(readFile(dir / "b"), "A");
    // The name is now taken, so the second call must throw and not replace b, even though the
    // contents are equal.
    EXPECT_THROW(Platform::inst().copy(dir / "a", dir / "b"), fs::filesystem_error);
}

// A folder on another file system than the scratch folder, or nothing.
std::optional<fs::path> otherFileSystem(const fs::path& scratch)
{
    struct stat here, there;
    // Different device numbers mean that a plain rename between the two folders fails with EXDEV.
    // Both stat calls come first because the st_dev fields are filled in only when they succeed.
    if (::stat(scratch.c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        return std::nullopt;
    return fs::path("/dev/shm");
}

// A fresh folder on another file system than the scratch folder (when there is one),
// removed with everything in it at the end of the scope.
class AwayFolder {
public:
    explicit AwayFolder(const fs::path& scratch)
    {
        if (std::optional<fs::path> other = otherFileSystem(scratch)) {
            // unique_path puts a random hexadecimal digit in place of each percent sign, which
            // keeps runs that share /dev/shm apart.
            path_ = *other / fs::unique_path("vl-away-%%%%-%%%%");
            fs::create_directories(path_);
        }
    }
    ~AwayFolder()
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do. An empty path means no folder was created.
        boost::system::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other object is still
    // in use.
    AwayFolder(const AwayFolder&) = delete;
    AwayFolder& operator=(const AwayFolder&) = delete;

    bool available() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

TEST(Platform, MoveAcrossFileSystemsCopiesThenRemoves)
{
    ScratchDir dir;
    AwayFolder away(dir.path());
    if (!away.available())
        GTEST_SKIP() << "no second writable file system";

    writeFile(dir / "file", "file content");
    ::chmod((dir / "file").c_str(), 0640);
    // The target already exists, so the move has to replace its content, as a rename within one
    // file system would.
    writeFile(away / "file", "replaced");
    // The link in the tree points at dir/file, which is moved away first. When the tree follows,
    // the link is dangling, so the move must cope with a link that leads nowhere.
    makeTree(dir / "tree", dir / "file");

    const Platform& p = Platform::inst();
    EXPECT_TRUE(p.move(dir / "file", away / "file"));
    EXPECT_FALSE(fs::exists(dir / "file"));
    EXPECT_EQ(readFile(away / "file"), "file content");
    // The mode 0640 was set explicitly on the source, so it must travel with the content.
    EXPECT_EQ(fs::status(away / "file").permissions(), fs::perms(0640));

    EXPECT_TRUE(p.move(dir / "tree", away / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(readFile(away / "tree" / "sub" / "b.txt"), "B");

    writeFile(dir / "locked", "L");
    EXPECT_TRUE(p.lockAndMovePath(dir / "locked", away / "locked"));
    EXPECT_FALSE(fs::exists(dir / "locked"));
    EXPECT_EQ(readFile(away / "locked"), "L");
}

TEST(Platform, LockAndMoveAcrossFileSystemsSurvivesAnOpenDuringTheCopy)
{
    ScratchDir dir;
    AwayFolder away(dir.path());
    if (!away.available())
        GTEST_SKIP() << "no second writable file system";
    fs::create_directories(dir / "from");

    // Large enough that the copy lasts while the other process opens the file.
    const fs::path source = dir / "from" / "big.vlm";
    // 256 << 20 is 268435456 bytes. ftruncate makes the file this long without writing data, and
    // only the last three bytes are written, so creating it is quick and needs little space.
    const off_t size = off_t(256) << 20;
    {
        int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, "end", 3, size - 3), 3);
        ::close(fd);
    }

    // Opens the source as soon as the copy shows up in the target folder.
    Child opener([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls without sleeping so that the open lands early in the copy. The 20 second deadline
        // stops the loop if nothing ever appears in the target folder.
        while (fs::is_empty(away.path())) {
            if (std::chrono::steady_clock::now() > deadline)
                return;
        }
        // A failed open is accepted, since the mover may already have finished and removed the
        // source.
        int fd = ::open(source.c_str(), O_RDONLY);
        if (fd >= 0)
            ::close(fd);
    });
    Child mover([&] {
        // The result travels in the exit code, 10 for moved and 11 for refused, so that a crash or
        // any other code stands out. _exit does not flush stdio buffers, hence the fflush before
        // it.
        bool moved = Platform::inst().lockAndMovePath(source, away / "big.vlm");
        std::fflush(nullptr);
        ::_exit(moved ? 10 : 11);
    });
    int status = mover.wait();
    ASSERT_TRUE(opener.succeeded());
    ASSERT_TRUE(WIFEXITED(status)) << "the mover ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);

    // Either outcome is valid, as the timing of the open is not fixed. What must hold is that the
    // complete file is on exactly one side, with nothing else beside it.
    if (WEXITSTATUS(status) == 10) {
        EXPECT_EQ(namesIn(away.path()), std::vector<std::string>{"big.vlm"});
        EXPECT_EQ(fs::file_size(away / "big.vlm"), std::uintmax_t(size));
        EXPECT_TRUE(namesIn(dir / "from").empty());
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 11);
        EXPECT_TRUE(namesIn(away.path()).empty()) << "nothing partial is left in the target folder";
        EXPECT_EQ(namesIn(dir / "from"), std::vector<std::string>{"big.vlm"});
        EXPECT_EQ(fs::file_size(source), std::uintmax_t(size));
    }
}

TEST(Platform, FailedMoveIsLoggedAndReported)
{
    ScratchDir dir;
    {
        // Created before the move, so that the warning falls within the log text it returns. Error
        // 2 is ENOENT; move reports it by returning false and logging, not by throwing.
        testsupport::OwnLogSince since;
        EXPECT_FALSE(Platform::inst().move(dir / "missing", dir / "target"));
        std::string log = since.text();
        EXPECT_NE(log.find("]: WARNING:Attempt to move \"" + (dir / "missing").string() + "\" to \""
                           + (dir / "target").string()
                           + "\" failed! Cat: system. Ec: system:2. Msg: No such file or directory\n"),
                  std::string::npos)
            << log;
    }
}

TEST(Platform, LockAndMoveRefusesAFileOpenInAnotherProcess)
{
    ScratchDir dir;
    writeFile(dir / "busy.vlm", "data");
    const Platform& p = Platform::inst();

    // The two signals fix the order: the parent tries the move only once the child has the file
    // open, and the child keeps it open until that attempt is over.
    testsupport::Signal opened, release;
    Child holder([&] {
        int fd = ::open((dir / "busy.vlm").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        opened.raise();
        release.wait();
        ::close(fd);
    });
    ASSERT_TRUE(opened.wait());
    // The other process has opened the file only for reading, and that alone is enough for a
    // refusal.
    EXPECT_FALSE(p.lockAndMovePath(dir / "busy.vlm", dir / "moved.vlm"));
    EXPECT_TRUE(fs::exists(dir / "busy.vlm"));
    EXPECT_FALSE(fs::exists(dir / "moved.vlm"));
    release.raise();
    ASSERT_TRUE(holder.succeeded());

    writeFile(dir / "taken.vlm", "someone else's");
    // The holder has ended, so the existing target is now the reason for the refusal, and its
    // content must survive.
    EXPECT_FALSE(p.lockAndMovePath(dir / "busy.vlm", dir / "taken.vlm"));
    EXPECT_EQ(readFile(dir / "taken.vlm"), "someone else's");

    // The same source moves once nothing stands in the way, so the two refusals have left no lock
    // behind.
    EXPECT_TRUE(p.lockAndMovePath(dir / "busy.vlm", dir / "moved.vlm"));
    EXPECT_EQ(readFile(dir / "moved.vlm"), "data");
    EXPECT_FALSE(fs::exists(dir / "busy.vlm"));

    fs::create_directories(dir / "folder");
    EXPECT_TRUE(p.lockAndMovePath(dir / "folder", dir / "moved-folder"));
    // The source folder is created again, so the second attempt can fail only because the target
    // exists.
    fs::create_directories(dir / "folder");
    EXPECT_FALSE(p.lockAndMovePath(dir / "folder", dir / "moved-folder"));
}

TEST(Platform, CreateAndCheckFolders)
{
    ScratchDir dir;
    const Platform& p = Platform::inst();
    EXPECT_FALSE(p.chkCanReadPath(dir / "a"));
    // Both missing levels, a and a/b, are created in one call.
    p.chkCreateDirPerms(dir / "a" / "b", false, false, false);
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_TRUE(p.chkCanReadPath(dir / "a"));
    writeFile(dir / "file", "");
    EXPECT_TRUE(p.chkCanReadPath(dir / "file"));
    // A regular file stands where a parent folder is needed, so creation cannot succeed and the
    // error reaches the caller.
    EXPECT_THROW(p.chkCreateDirPerms(dir / "file" / "sub", true, true, true), fs::filesystem_error);
}

} // namespace
