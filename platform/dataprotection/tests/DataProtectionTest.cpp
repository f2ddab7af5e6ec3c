#include "platform/dataprotection/DataProtection.h"

#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using platform::DataProtection;
using platform::DataProtectionError;
using testsupport::ScratchDir;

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

    std::string flipped = good;
    const std::size_t mid = flipped.size() / 2;  // a character whose six bits all count
    flipped[mid] = flipped[mid] == 'A' ? 'B' : 'A';
    const std::string damaged[] = {flipped, good.substr(0, good.size() - 4), "vldp1:", "vldp1:AAAA", "vldp1:!!!!"};
    for (const auto& value : damaged) {
        try {
            dp.unprotect(value, "SmtpPass");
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
    EXPECT_THROW(DataProtection{key}, DataProtectionError);

    const auto shortKey = dir / "short.key";
    testsupport::writeFile(shortKey, "too short");
    ::chmod(shortKey.c_str(), 0600);
    EXPECT_THROW(DataProtection{shortKey}, DataProtectionError);
}

TEST(DataProtection, MachineKeyLivesInTheSystemFolder)
{
    const std::string stored = DataProtection::machine().protect("x", "ProxyPassword");
    EXPECT_EQ(DataProtection::machine().unprotect(stored, "ProxyPassword"), "x");
    const auto key = Platform::inst().vellomarSystemConfigDir() / "keys" / "machine.key";
    EXPECT_TRUE(boost::filesystem::is_regular_file(key));
    EXPECT_EQ(modeOf(key), 0600u);
}

} // namespace
