/*
 * Checks SHA-1 and four SHA-2 digests against fixed published values, OpenSSL and the sha1sum
 * command. A table pairs each one-shot function with its OpenSSL counterpart, so the same loops
 * serve all five. Other tests drive the digest objects step by step: data is added in any number
 * of pieces, then the object is finalized, and only then is the result read. Random input comes
 * from fixed seeds, so a failure repeats with the same bytes.
 */
#include "shared/foundation/Sha1.h"
#include "shared/foundation/Sha2.h"
#include "shared/foundation/ShaBlocks.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <functional>
#include <memory>
#include <random>

namespace {

using testsupport::TempDir;

// One algorithm under test: our digest as hex, and OpenSSL's digest as the reference.
struct Algorithm {
    const char* name;
    std::function<std::string(const std::string&)> ours;
    // Holds the OpenSSL getter itself; the tests call it when they need the digest description.
    const EVP_MD* (*reference)();
};

// With false the digest can be read at once. The copy test passes true instead and goes on adding
// data before it finalizes.
std::string ourSha1(const std::string& text) { return Encrypt::sha1(text, false).strValue(Encrypt::sha1::Hex); }

// The order is fixed: the published results below are listed in the same order and picked by the
// same index.
const Algorithm kAlgorithms[] = {
    {"SHA-1", &ourSha1, &EVP_sha1},          {"SHA-224", &Encrypt::sha224, &EVP_sha224},
    {"SHA-256", &Encrypt::sha256, &EVP_sha256}, {"SHA-384", &Encrypt::sha384, &EVP_sha384},
    {"SHA-512", &Encrypt::sha512, &EVP_sha512},
};

// Writes the high half of each byte first: 0xa9 gives 10 and 9, hence "a9". The bytes must be
// unsigned, or values from 0x80 up would give a negative index.
std::string toHex(const unsigned char* data, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

// Reference digest of `repeat` copies of `chunk`.
std::string referenceDigest(const EVP_MD* md, const std::string& chunk, std::size_t repeat = 1)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), md, nullptr);
    for (std::size_t i = 0; i < repeat; ++i)
        EVP_DigestUpdate(ctx.get(), chunk.data(), chunk.size());
    // The buffer fits the longest OpenSSL digest; len then tells how much was filled, from 20
    // bytes for SHA-1 to 64 for SHA-512.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    return toHex(out, len);
}

std::string randomBytes(std::size_t count, unsigned seed)
{
    // The standard fixes the output of mt19937, so a count and a seed name the same bytes on every
    // platform.
    std::mt19937 gen(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen());
    return bytes;
}

TEST(Sha, PublishedExamplesForAllFiveDigests)
{
    const std::string abc = "abc";
    // 56 bytes long: with the marker byte and the 8-byte length that makes 65, one more than a
    // 64-byte block, so the padding needs a second block.
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // 112 bytes long, which does the same for the 128-byte blocks of SHA-384 and SHA-512: 112 + 1
    // + 16 = 129.
    const std::string four = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                             "mnopqrstnopqrstu";
    struct Case {
        const std::string* text;
        const char* expected[5];
    };
    const std::string empty;
    const Case cases[] = {
        {&empty,
         {"da39a3ee5e6b4b0d3255bfef95601890afd80709", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
          "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
          "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd4741"
          "7a81a538327af927da3e"}},
        {&abc,
         {"a9993e364706816aba3e25717850c26c9cd0d89d", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
          "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
          "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643c"
          "e80e2a9ac94fa54ca49f"}},
        {&two,
         {"84983e441c3bd26ebaae4aa1f95129e5e54670f1", "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
          "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
          "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71d"
          "d70354ec631238ca3445"}},
        {&four,
         {"a49b2446a02c645bf419f995b67091253a04a259", "c97ca9a559850ce97a04a96def6d99a9e0e0e2ab14e6b8df265fc0b3",
          "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
          "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
          "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd"
          "26545e96e55b874be909"}},
    };
    for (const Case& c : cases)
        for (int a = 0; a < 5; ++a)
            EXPECT_EQ(kAlgorithms[a].ours(*c.text), c.expected[a]) << kAlgorithms[a].name << " of \"" << *c.text << "\"";
}

// Every length around the one- and two-block padding boundaries of both block sizes.
TEST(Sha, LengthsAcrossThePaddingBoundariesMatchTheReference)
{
    // For 64-byte blocks the padding spills over from 55 to 56 bytes and again from 119 to 120;
    // for 128-byte blocks from 111 to 112 and from 239 to 240. Lengths up to 260 cover them all.
    const std::string data = randomBytes(300, 1);
    for (const Algorithm& algorithm : kAlgorithms)
        for (std::size_t length = 0; length <= 260; ++length)
            ASSERT_EQ(algorithm.ours(data.substr(0, length)), referenceDigest(algorithm.reference(), data.substr(0, length)))
                << algorithm.name << " of " << length << " bytes";
}

TEST(Sha, AddingInAnySplitEqualsAddingAtOnce)
{
    const std::string data = randomBytes(1000, 2);
    std::mt19937 gen(3);
    for (int round = 0; round < 50; ++round) {
        Encrypt::sha1 one;
        Encrypt::SHA256 two;
        Encrypt::SHA384 three;
        std::size_t pos = 0;
        while (pos < data.size()) {
            // Pieces run from 0 to 199 bytes, so empty additions, parts of a block and more than a
            // whole block all occur; the minimum trims the last piece to what is left.
            const std::size_t take = std::min<std::size_t>(data.size() - pos, gen() % 200);
            one.addData(data.data() + pos, take);
            two.addData(data.data() + pos, static_cast<std::uint32_t>(take));
            three.addData(data.data() + pos, static_cast<std::uint32_t>(take));
            pos += take;
        }
        one.finalize();
        unsigned char d256[32], d384[48];
        two.finalize(d256);
        three.finalize(d384);
        EXPECT_EQ(one.strValue(Encrypt::sha1::Hex), ourSha1(data));
        EXPECT_EQ(toHex(d256, 32), Encrypt::sha256(data));
        EXPECT_EQ(toHex(d384, 48), Encrypt::sha384(data));
    }
}

// Past 512 MiB the bit count no longer fits 32 bits.
TEST(Sha, MessagesBeyond512MiBCarryTheFullBitCount)
{
    const std::string chunk = randomBytes(1 << 20, 4);
    // 520 MiB are 4362076160 bits, just over the 4294967296 that 32 bits can count. The same 1 MiB
    // chunk is added again and again, so the message never has to be in memory as a whole.
    const std::size_t repeat = 520;
    Encrypt::sha1 one;
    Encrypt::SHA256 two;
    for (std::size_t i = 0; i < repeat; ++i) {
        one.addData(chunk);
        two.addData(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
    }
    one.finalize();
    unsigned char d256[32];
    two.finalize(d256);
    EXPECT_EQ(one.strValue(Encrypt::sha1::Hex), referenceDigest(EVP_sha1(), chunk, repeat));
    EXPECT_EQ(toHex(d256, 32), referenceDigest(EVP_sha256(), chunk, repeat));
}

TEST(Sha, AcceleratedBlocksAgreeWithThePortableOnes)
{
    const auto sha1Fast = Encrypt::detail::sha1BlocksAccelerated();
    const auto sha256Fast = Encrypt::detail::sha256BlocksAccelerated();
    // A null pointer means that the processor lacks the instructions; the comparison needs both
    // functions.
    if (!sha1Fast || !sha256Fast)
        GTEST_SKIP() << "this CPU has no SHA instructions";
    const std::string data = randomBytes(64 * 37, 5);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (std::size_t blocks : {1u, 2u, 37u}) {
        // The block functions update the state in place, so each side needs its own copy. Any
        // equal start values will do, as only the two results are compared. The counts take in a
        // single block, a pair and a long odd run.
        std::uint32_t a1[5] = {1, 2, 3, 4, 5}, b1[5] = {1, 2, 3, 4, 5};
        Encrypt::detail::sha1BlocksPortable(a1, bytes, blocks);
        sha1Fast(b1, bytes, blocks);
        EXPECT_TRUE(std::equal(a1, a1 + 5, b1)) << blocks << " SHA-1 blocks";
        std::uint32_t a2[8] = {9, 8, 7, 6, 5, 4, 3, 2}, b2[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        Encrypt::detail::sha256BlocksPortable(a2, bytes, blocks);
        sha256Fast(b2, bytes, blocks);
        EXPECT_TRUE(std::equal(a2, a2 + 8, b2)) << blocks << " SHA-256 blocks";
    }
}

TEST(Sha1, TextForms)
{
    const Encrypt::sha1 digest(std::string("abc"), false);
    EXPECT_EQ(digest.strValue(Encrypt::sha1::Hex), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Each byte becomes a decimal number, here padded to three digits: 0x3e is written 062. The
    // plain decimal form below writes 62, so its length varies with the digest.
    EXPECT_EQ(digest.strValue(Encrypt::sha1::DecimalTriplets),
              "169153062054071006129106186062037113120080194108156208216157");
    EXPECT_EQ(digest.strValue(Encrypt::sha1::Decimal), "1691536254716129106186623711312080194108156208216157");
    // A value outside the named forms falls back to the plain decimal one.
    EXPECT_EQ(digest.strValue(static_cast<Encrypt::sha1::ReportType>(7)), digest.strValue(Encrypt::sha1::Decimal));
}

TEST(Sha1, CopyTakenPartWayContinuesOnItsOwn)
{
    auto original = std::make_unique<Encrypt::sha1>(std::string("first part "), true);
    // Taken after 11 bytes, well inside the first 64-byte block, so the copy must carry the bytes
    // still waiting as well as the state.
    Encrypt::sha1 copy(*original);
    original->addData(std::string("second part"));
    original->finalize();
    const std::string expected = original->strValue(Encrypt::sha1::Hex);
    // Destroys the original before the copy goes on, so a copy that leaned on the original's
    // memory would not get through.
    original.reset();
    copy.addData(std::string("second part"));
    copy.finalize();
    EXPECT_EQ(copy.strValue(Encrypt::sha1::Hex), expected);
    EXPECT_EQ(expected, ourSha1("first part second part"));
}

TEST(Sha1, FileDigestEqualsSha1sum)
{
    TempDir dir;
    // Covers an empty file, a single byte, the sizes next to 32768 on both sides, and a file
    // several times that long.
    for (std::size_t size : {0u, 1u, 32767u, 32768u, 32769u, 200000u}) {
        const auto file = dir / ("f" + std::to_string(size));
        testsupport::writeFile(file, randomBytes(size, static_cast<unsigned>(size)));
        // sha1sum prints the 40 hex digits first and the file name after them, so only the first
        // 40 characters are compared.
        const std::string out = testsupport::runOk({"sha1sum", file.string()});
        EXPECT_EQ(Encrypt::sha1(file).strValue(Encrypt::sha1::Hex), out.substr(0, 40)) << size << " bytes";
    }
}

TEST(Sha1, UnreadableFilesThrowStreamFailure)
{
    TempDir dir;
    EXPECT_THROW(Encrypt::sha1 digest(dir / "missing"), std::ios_base::failure);
    // A sysfs attribute announces a size of a page but yields a few bytes: the read
    // comes up short just as with a file that shrinks while it is hashed.
    const boost::filesystem::path shortFile = "/sys/kernel/mm/transparent_hugepage/enabled";
    // Skips where the attribute is absent or announces less than 1024 bytes, since the read would
    // then not be sure to come up short.
    if (!boost::filesystem::exists(shortFile) || boost::filesystem::file_size(shortFile) < 1024)
        GTEST_SKIP() << "no sysfs attribute to play a shrinking file";
    Encrypt::sha1 digest;
    EXPECT_THROW(digest.addFileData(shortFile), std::ios_base::failure);
}

} // namespace
