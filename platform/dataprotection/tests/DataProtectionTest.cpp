/*
 * Checks the key file and the stored form of protected values through the public calls of
 * DataProtection. The tests with their own key path work in a scratch folder, so each starts
 * without a key or with one it wrote itself, and the mode and size of the file are then read
 * straight from disk. Values are compared by protecting with one object and unprotecting with
 * another, which shows that the key in the file, and not just the one in memory, is the one in
 * use.
 */
#include "platform/dataprotection/DataProtection.h"

#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

using platform::DataProtection;
using platform::DataProtectionError;
using testsupport::ScratchDir;

// Gives the permission bits alone, with the file type masked off. If stat fails, the zeroed struct
// yields 0, so the caller's comparison with 0600 or 0700 fails as well.
mode_t modeOf(const boost::filesystem::path& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

TEST(DataProtection, RoundTripIsRandomisedAndBoundToKeyAndPurpose)
{
    ScratchDir dir;
    const DataProtection dp(dir / "keys" / "machine.key");
    const std::string secret = "pr0xy:p@ss\nword";

    const std::string a = dp.protect(secret, "ProxyPassword");
    const std::string b = dp.protect(secret, "ProxyPassword");
    EXPECT_TRUE(DataProtection::isProtected(a));
    EXPECT_NE(a, b) << "a fresh nonce per value";
    EXPECT_EQ(a.find(secret), std::string::npos);
    EXPECT_EQ(dp.unprotect(a, "ProxyPassword"), secret);
    EXPECT_EQ(dp.unprotect(dp.protect("", "SmtpPass"), "SmtpPass"), "");

    // The same key file read again gives the same key.
    EXPECT_EQ(DataProtection(dir / "keys" / "machine.key").unprotect(a, "ProxyPassword"), secret);
    // Another machine's key, or the value moved to another field, is refused.
    const DataProtection other(dir / "other.key");
    EXPECT_THROW(other.unprotect(a, "ProxyPassword"), DataProtectionError);
    EXPECT_THROW(dp.unprotect(a, "SmtpPass"), DataProtectionError);
}

TEST(DataProtection, DamagedValuesGiveAClearErrorAndPlainValuesPassThrough)
{
    ScratchDir dir;
    const DataProtection dp(dir / "machine.key");
    const std::string good = dp.protect("secret", "SmtpPass");

    // "secret" is 6 bytes, so nonce, ciphertext and tag make 12 + 6 + 16 = 34 bytes, or 48 padded
    // base64 characters; with the prefix that is 54. The middle, 27, therefore falls in the
    // ciphertext, and only the tag check can notice the change.
    std::string flipped = good;
    const std::size_t mid = flipped.size() / 2;  // a character whose six bits all count
    flipped[mid] = flipped[mid] == 'A' ? 'B' : 'A';
    // In order: a changed character, a lost last base64 group, nothing after the prefix, three
    // decoded bytes where nonce and tag alone need 28, and characters outside the base64 alphabet.
    // They must all end in the same message.
    const std::string damaged[] = {flipped, good.substr(0, good.size() - 4), "vldp1:", "vldp1:AAAA", "vldp1:!!!!"};
    for (const auto& value : damaged) {
        try {
            dp.unprotect(value, "SmtpPass");
            // Reached only when unprotect returned normally.
            ADD_FAILURE() << "accepted " << value;
        } catch (const DataProtectionError& e) {
            EXPECT_STREQ(e.what(), "Protected value cannot be read (damaged, or made on another machine)");
        }
    }
    // Records written before protection hold the plain text.
    EXPECT_EQ(dp.unprotect("older plain password", "SmtpPass"), "older plain password");
    EXPECT_EQ(dp.unprotect("", "SmtpPass"), "");
}

TEST(DataProtection, KeyFileIsPrivateAndCheckedWhenRead)
{
    ScratchDir dir;
    const auto key = dir / "keys" / "machine.key";
    DataProtection made(key);
    EXPECT_EQ(modeOf(key), 0600u);
    EXPECT_EQ(modeOf(key.parent_path()), 0700u);
    EXPECT_EQ(boost::filesystem::file_size(key), DataProtection::kKeySize);

    ::chmod(key.c_str(), 0644);
    // The 32 bytes are still the right key, so the mode alone must cause the refusal.
    EXPECT_THROW(DataProtection{key}, DataProtectionError);

    // A longer file is not a key this program made: refused, left as it is.
    const auto longKey = dir / "long.key";
    // One byte over the limit, and with mode 0600 set below, so that the length is the only reason
    // left to refuse it.
    testsupport::writeFile(longKey, std::string(DataProtection::kKeySize + 1, 'k'));
    ::chmod(longKey.c_str(), 0600);
    EXPECT_THROW(DataProtection{longKey}, DataProtectionError);
    EXPECT_EQ(boost::filesystem::file_size(longKey), DataProtection::kKeySize + 1);
}

TEST(DataProtection, AKeyFileCutShortByACrashIsReplaced)
{
    // No value can have been protected with fewer than 32 bytes: nothing is lost.
    for (std::size_t size : {std::size_t(0), std::size_t(1), DataProtection::kKeySize - 1}) {
        ScratchDir dir;
        const auto key = dir / "machine.key";
        testsupport::writeFile(key, std::string(size, 'k'));
        ::chmod(key.c_str(), 0600);
        const DataProtection dp(key);
        EXPECT_EQ(boost::filesystem::file_size(key), DataProtection::kKeySize) << size;
        EXPECT_EQ(modeOf(key), 0600u);
        // A second object reads the file again, so this fails if dp kept a key other than the one
        // it wrote.
        EXPECT_EQ(DataProtection(key).unprotect(dp.protect("x", "SmtpPass"), "SmtpPass"), "x") << size;
    }
}

TEST(DataProtection, ProcessesStartingAtOnceShareOneNewKey)
{
    constexpr int kProcesses = 8;
    // A single round may miss a race; each round has a new folder, so the key is missing again at
    // every start.
    for (int round = 0; round < 4; ++round) {
        ScratchDir dir;
        const auto key = dir / "keys" / "machine.key";
        testsupport::Signal start;
        int values[2];
        ASSERT_EQ(::pipe(values), 0);
        std::vector<std::unique_ptr<testsupport::Child>> children;
        for (int i = 0; i < kProcesses; ++i) {
            children.push_back(std::make_unique<testsupport::Child>([&] {
                ::close(values[0]);
                // Holds the children back until all of them exist, so that their constructors
                // compete for the missing key file.
                ASSERT_TRUE(start.wait());
                // One line per process; shorter than PIPE_BUF, so lines never mix.
                const std::string line = DataProtection(key).protect("shared", "SmtpPass") + "\n";
                ASSERT_EQ(::write(values[1], line.data(), line.size()), ssize_t(line.size()));
            }));
        }
        ::close(values[1]);
        start.raise(kProcesses);
        // The children are checked before the pipe is read. That cannot block them: each line is
        // 54 characters and a newline, so eight lines are 440 bytes, which the pipe can hold.
        for (auto& child : children)
            EXPECT_TRUE(child->succeeded()) << "round " << round;

        std::string all;
        char buffer[4096];
        // Ends when read gives 0, which needs every write end closed; had the parent kept its own
        // open, this loop would wait for ever.
        for (ssize_t n; (n = ::read(values[0], buffer, sizeof buffer)) > 0;)
            all.append(buffer, std::size_t(n));
        ::close(values[0]);
        const std::vector<std::string> lines = testsupport::splitLines(all);
        EXPECT_EQ(lines.size(), std::size_t(kProcesses));
        // Built after the race, so it holds the key that stayed in the file. A process that had
        // used a losing key would leave a line that this object cannot read.
        const DataProtection after(key);
        for (const std::string& line : lines)
            EXPECT_EQ(after.unprotect(line, "SmtpPass"), "shared") << "round " << round;
        EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(key.parent_path()),
                                boost::filesystem::directory_iterator()),
                  1)
            << "no temporary file is left";
    }
}

TEST(DataProtection, MachineKeyLivesInTheSystemFolder)
{
    const std::string stored = DataProtection::machine().protect("x", "ProxyPassword");
    EXPECT_EQ(DataProtection::machine().unprotect(stored, "ProxyPassword"), "x");
    // Looked up after the calls above, because the key file is made when the machine's instance is
    // built and finds none.
    const auto key = Platform::inst().vellomarSystemConfigDir() / "keys" / "machine.key";
    EXPECT_TRUE(boost::filesystem::is_regular_file(key));
    EXPECT_EQ(modeOf(key), 0600u);
}

} // namespace
