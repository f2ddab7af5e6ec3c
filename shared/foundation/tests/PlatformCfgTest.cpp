/*
 * Tests how Platform loads and saves JSON configuration files, using real files in a scratch
 * directory. Loading is checked through a table that pairs file contents with the expected value
 * and log text. The save tests cover layout, removal of a file under an old name, and failures.
 * The last test kills child processes in the middle of saving and then loads the file in the
 * parent, which must find one complete configuration.
 */
#include "shared/foundation/Json.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <optional>

namespace fs = boost::filesystem;
using testsupport::Child;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::writeFile;

namespace {

using testsupport::namesIn;

TEST(PlatformCfg, LoadFallsBackOnlyForFilesThatCannotBeOpened)
{
    using Bytes = std::optional<std::string>;
    struct Case {
        const char* name;
        // Without a value the file is not created at all, while an empty string creates a file of
        // zero bytes. The two differ: a missing file leads to the fallback, an empty one is an
        // error even when a fallback exists.
        Bytes file;
        Bytes fallback;
        const char* expected;  // JSON text, or nullptr for an empty value
        const char* warning;   // text the warning must hold, or nullptr for no log line
    };
    const Case cases[] = {
        {"plain", R"({"a":1})", std::nullopt, R"({"a":1})", nullptr},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", std::nullopt, R"({"a":1})", nullptr},
        {"near byte-order mark", "\xEF\xBB {\"a\":1}", std::nullopt, nullptr, "Deserialization failure (line 1"},
        {"only the mark", "\xEF\xBB\xBF", std::nullopt, nullptr, "Deserialization failure"},
        {"two bytes", "{}", std::nullopt, "{}", nullptr},
        {"missing with fallback", std::nullopt, R"({"b":2})", R"({"b":2})", nullptr},
        {"missing without fallback", std::nullopt, std::nullopt, nullptr, nullptr},
        {"syntax error, fallback ignored", R"({"a":)", R"({"b":2})", nullptr, "Deserialization failure (line 1"},
        {"array", "[1,2]", std::nullopt, nullptr, "Expecting object but deserialized array"},
        {"empty", "", R"({"b":2})", nullptr,
         "JSON error: Input stream is not in a good state. Check existence and permissions."},
        {"bad fallback", std::nullopt, "nonsense", nullptr, "Error reading \""},
    };
    ScratchDir dir;
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path file = dir / (std::string(c.name) + ".json");
            const fs::path fallback = dir / (std::string(c.name) + ".fallback.json");
            if (c.file)
                writeFile(file, *c.file);
            if (c.fallback)
                writeFile(fallback, *c.fallback);
            // Created anew for each row, so that a warning from an earlier row can't satisfy or
            // spoil this one.
            testsupport::OwnLogSince log;

            json::Value loaded = Platform::inst().loadCfg(file, c.fallback ? fallback : fs::path());
            std::string newLog = log.text();

            if (c.expected)
                EXPECT_EQ(loaded, json::strToObject(c.expected)) << loaded.dump();
            else
                EXPECT_TRUE(loaded.isEmpty()) << loaded.dump();
            if (!c.warning) {
                EXPECT_EQ(newLog, "");
                continue;
            }
            // The warning names two paths: first the file that was asked for, then the one that
            // was read. They differ in the "bad fallback" row, where the fallback was opened and
            // its text could not be parsed.
            const fs::path read = c.file ? file : fallback;
            EXPECT_NE(newLog.find("]: WARNING:Failed to load config file \"" + file.string() + "\". Error reading \""
                                  + read.string() + "\". "),
                      std::string::npos)
                << newLog;
            EXPECT_NE(newLog.find(c.warning), std::string::npos) << newLog;
        }
    }
}

TEST(PlatformCfg, SavedFileIsIndentedByFourWithSortedKeysAtEveryLevel)
{
    ScratchDir dir;
    // Neither "new" nor "folder" exists yet, so the save must create both. The keys are given as b
    // before a and d before c, which shows that the sorting reaches nested objects, including one
    // inside an array.
    const fs::path file = dir / "new" / "folder" / "cfg.json";
    json::Object cfg = json::strToObject(R"({"b":{"d":1,"c":[1,{"z":1,"y":2}]},"a":"x"})");
    ASSERT_TRUE(Platform::inst().saveCfg(cfg, file, fs::path()));
    EXPECT_EQ(readFile(file), R"({
    "a": "x",
    "b": {
        "c": [
            1,
            {
                "y": 2,
                "z": 1
            }
        ],
        "d": 1
    }
})");
    EXPECT_EQ(Platform::inst().loadCfg(file, fs::path()), cfg);
}

TEST(PlatformCfg, PathToRemoveGoesOnlyWhenTheFileIsNew)
{
    ScratchDir dir;
    const Platform& p = Platform::inst();
    writeFile(dir / "old-name.json", "{}");
    // cfg.json does not exist yet, so this save also removes the third argument's file. The second
    // save finds cfg.json in place and must leave the recreated old-name.json alone.
    ASSERT_TRUE(p.saveCfg(json::Object{{"v", 1}}, dir / "cfg.json", dir / "old-name.json"));
    EXPECT_FALSE(fs::exists(dir / "old-name.json"));

    writeFile(dir / "old-name.json", "{}");
    ::chmod((dir / "cfg.json").c_str(), 0640);
    ASSERT_TRUE(p.saveCfg(json::Object{{"v", 2}}, dir / "cfg.json", dir / "old-name.json"));
    EXPECT_TRUE(fs::exists(dir / "old-name.json"));
    EXPECT_EQ(p.loadCfg(dir / "cfg.json", fs::path()), (json::Object{{"v", 2}}));
    EXPECT_EQ(fs::status(dir / "cfg.json").permissions(), fs::perms(0640)) << "a rewrite keeps the file's mode";
    // The exact listing also shows that the saves left no extra files behind.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"cfg.json", "old-name.json"}));
}

TEST(PlatformCfg, FailedSaveKeepsTheOldFileAndIsLogged)
{
    ScratchDir dir;
    {
        testsupport::OwnLogSince log;
        const fs::path file = dir / "cfg.json";
        writeFile(file, R"({"v": "old"})");
        // The bytes ff and fe never occur in UTF-8, so the text can't be written as JSON and the
        // save has to fail. The old content must still be there afterwards.
        json::Object bad{{"v", std::string("not UTF-8 \xff\xfe")}};
        EXPECT_FALSE(Platform::inst().saveCfg(bad, file, fs::path()));
        EXPECT_EQ(readFile(file), R"({"v": "old"})");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"cfg.json"})) << "no temporary file left";
        EXPECT_NE(log.text().find("]: ERR:Faid to save configuration to \"" + file.string() + "\" Error: "),
                  std::string::npos)
            << log.text();

        ASSERT_TRUE(Platform::inst().saveCfg(json::Object{{"v", "new"}}, file, fs::path()));
        EXPECT_NE(log.text().find("]: Configuration saved to \"" + file.string() + "\"\n"), std::string::npos);
    }
}

TEST(PlatformCfg, KillDuringSaveLeavesTheOldOrTheNewFile)
{
    // Two large configurations, saved in turn until the writer is killed. Long
    // strings make writing the file, not building the text, take most of each save.
    auto makeCfg = [](char fill) {
        json::Object cfg;
        // 40 strings of 100,000 characters give about 4 MB, well above the 1 MiB limit set below,
        // so the limited writer is sure to be stopped before the file is complete.
        for (int i = 0; i < 40; ++i)
            cfg.setAt(("key" + std::to_string(i)).c_str(), json::Value(std::string(100000, fill)));
        return cfg;
    };
    const json::Object first = makeCfg('a');
    const json::Object second = makeCfg('b');
    ScratchDir dir;
    const fs::path file = dir / "cfg.json";
    ASSERT_TRUE(Platform::inst().saveCfg(first, file, fs::path()));

    // The kernel ends the writer half-way through writing the file: it may not
    // write more than 1 MiB, and SIGXFSZ kills it like kill -9 would.
    {
        Child writer([&] {
            // The limit is set inside the child, so the parent's own later saves and log writes
            // are not bound by it.
            rlimit limit{1 << 20, 1 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            Platform::inst().saveCfg(second, file, fs::path());
        });
        int status = writer.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        EXPECT_EQ(Platform::inst().loadCfg(file, fs::path()), first);
    }

    // kill -9 at moments that fall anywhere in the saves.
    for (int round = 0; round < 6; ++round) {
        testsupport::Signal started;
        Child writer([&] {
            started.raise();
            // The configurations alternate, starting with the second, so successive saves write
            // different content. The loop has no end of its own; the parent's SIGKILL stops it.
            for (int i = 0;; ++i)
                Platform::inst().saveCfg(i % 2 ? first : second, file, fs::path());
        });
        ASSERT_TRUE(started.wait());
        // The delays run 2, 7, 12, 17, 22 and 27 ms, counted from the child's signal so that its
        // start-up time does not use them up.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + 5 * round));
        ::kill(writer.pid(), SIGKILL);
        // Waiting for the child to end before loading makes sure that nobody is still writing the
        // file.
        int status = writer.wait();
        ASSERT_TRUE(WIFSIGNALED(status));

        json::Value loaded = Platform::inst().loadCfg(file, fs::path());
        EXPECT_TRUE(loaded == first || loaded == second) << "round " << round << ": " << readFile(file).size() << " bytes";
    }
}

} // namespace
