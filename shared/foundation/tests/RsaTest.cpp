/*
 * Checks RSA encryption, decryption, signing and verification, with the openssl command both as
 * the maker of the keys and as the other party. The suite set-up writes one 2048-bit key pair and
 * a pass-phrase-protected copy into a temporary folder and keeps the PEM texts in static strings.
 * The tests build their own Rsa objects from those strings, so they share keys but no object
 * state. The size 256 used throughout is the length of that modulus in bytes.
 */
#include "shared/foundation/Rsa.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::readFile;
using testsupport::runOk;
using testsupport::TempDir;
using testsupport::writeFile;

// Passes the size explicitly, so zero bytes inside a digest or ciphertext survive the conversion
// and gtest can compare whole buffers.
std::string bytesOf(const MemBuffer<1>& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// Keys are made by the openssl command once for the whole suite.
class RsaTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder has to exist before the first path() call, because path() dereferences dir_.
        dir_ = std::make_unique<TempDir>();
        runOk({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", path("priv.pem")});
        runOk({"openssl", "pkey", "-in", path("priv.pem"), "-pubout", "-out", path("pub.pem")});
        // The same private key once more, now under a pass phrase; the refusal test loads it
        // without giving one.
        runOk({"openssl", "pkey", "-in", path("priv.pem"), "-aes256", "-passout", "pass:secret", "-out",
               path("encrypted.pem")});
        privateKey_ = readFile(path("priv.pem"));
        publicKey_ = readFile(path("pub.pem"));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static std::string path(const std::string& name) { return (*dir_ / name).string(); }

    // Runs `openssl pkeyutl` with PKCS #1 v1.5 padding over `input`; returns its output.
    static std::string pkeyutl(const std::vector<std::string>& mode, const std::string& input)
    {
        // Each call overwrites in.bin and out.bin, so the result is read back before another call
        // can replace it.
        writeFile(path("in.bin"), input);
        std::vector<std::string> argv{"openssl", "pkeyutl"};
        argv.insert(argv.end(), mode.begin(), mode.end());
        for (const char* arg : {"-pkeyopt", "rsa_padding_mode:pkcs1", "-in"})
            argv.push_back(arg);
        argv.push_back(path("in.bin"));
        argv.push_back("-out");
        argv.push_back(path("out.bin"));
        runOk(argv);
        return readFile(path("out.bin"));
    }

    static std::unique_ptr<TempDir> dir_;
    static std::string privateKey_;
    static std::string publicKey_;
};

std::unique_ptr<TempDir> RsaTest::dir_;
std::string RsaTest::privateKey_;
std::string RsaTest::publicKey_;

TEST_F(RsaTest, KeysOfTheWrongKindOrWithAPassPhraseAreRefused)
{
    struct Case {
        std::string what;
        std::string key;
        bool isPrivate;
    };
    // The cut PEM keeps its opening line but loses half of its text and the closing line, so it
    // looks like a key at first.
    const Case cases[] = {
        {"private key as public", privateKey_, false},
        {"public key as private", publicKey_, true},
        {"encrypted private key", readFile(path("encrypted.pem")), true},
        {"empty text", "", false},
        {"cut PEM", publicKey_.substr(0, publicKey_.size() / 2), false},
    };
    // ADD_FAILURE only records and does not throw, so a key that loads is reported and the loop
    // goes on. An exception of another type would leave the loop and fail the test.
    for (const Case& c : cases) {
        try {
            Encrypt::Rsa rsa(c.key, c.isPrivate);
            ADD_FAILURE() << c.what << " was loaded";
        } catch (const Encrypt::Rsa::Exc& e) {
            EXPECT_STREQ(e.what(), "RSA failure: invalid key") << c.what;
        }
    }
}

TEST_F(RsaTest, EncryptionIsRandomisedModulusLongAndDecryptsBack)
{
    Encrypt::Rsa pub(publicKey_, false);
    Encrypt::Rsa priv(privateKey_, true);
    const std::string text = R"({"node":"4711","t":1700000000})";
    // PKCS #1 v1.5 encryption pads with random bytes, so the same text must give two different
    // ciphertexts of the full modulus length.
    const MemBuffer<1> first = pub.encrypt(text);
    const MemBuffer<1> second = pub.encrypt(text);
    EXPECT_EQ(first.size(), 256u);
    EXPECT_EQ(second.size(), 256u);
    EXPECT_NE(bytesOf(first), bytesOf(second));
    EXPECT_EQ(bytesOf(priv.decrypt(first.data(), first.size())), text);
    // The whole plaintext comes back, its last byte included.
    EXPECT_EQ(priv.decryptToStr(second.data(), second.size()), text);
}

TEST_F(RsaTest, InteroperatesWithTheOpensslCommand)
{
    Encrypt::Rsa pub(publicKey_, false);
    Encrypt::Rsa priv(privateKey_, true);
    // The length is given because a plain C string would end at the zero byte: 5 + 1 + 16 = 22
    // characters.
    const std::string text("token\0with a zero byte", 22);

    const MemBuffer<1> ours = pub.encrypt(text);
    EXPECT_EQ(pkeyutl({"-decrypt", "-inkey", path("priv.pem")}, bytesOf(ours)), text);

    const std::string theirs = pkeyutl({"-encrypt", "-pubin", "-inkey", path("pub.pem")}, text);
    EXPECT_EQ(priv.decryptToStr(theirs.data(), theirs.size()), text);

    // Signature padding has no random part, so both sides must produce identical bytes. No digest
    // name is passed to pkeyutl, so it pads the 32 bytes as they are; sign() must therefore add no
    // hash identifier either.
    const std::string digest(32, '\x5a');
    const MemBuffer<1> signature = priv.sign(digest);
    EXPECT_EQ(bytesOf(signature), pkeyutl({"-sign", "-inkey", path("priv.pem")}, digest));
}

TEST_F(RsaTest, VerifyTellsMatchingFromChangedData)
{
    Encrypt::Rsa pub(publicKey_, false);
    Encrypt::Rsa priv(privateKey_, true);
    std::string data = "0123456789abcdef0123";
    const MemBuffer<1> signature = priv.sign(data);
    EXPECT_TRUE(pub.verify(signature.data(), signature.size(), data));
    // Flips the lowest bit of one character, '7' to '6'; the same operation further down restores
    // it.
    data[7] ^= 1;
    EXPECT_FALSE(pub.verify(signature.data(), signature.size(), data));
    // The object stays usable after a failed check.
    data[7] ^= 1;
    EXPECT_TRUE(pub.verify(signature.data(), signature.size(), data));
}

TEST_F(RsaTest, FailuresCarryTheirOperationsMessages)
{
    Encrypt::Rsa pub(publicKey_, false);
    Encrypt::Rsa priv(privateKey_, true);
    // This padding takes at least 11 bytes, so 245 is the longest input for a 256-byte modulus,
    // and the 246 bytes tried below are one too many.
    EXPECT_NO_THROW(pub.encrypt(std::string(256 - 11, 'x')));
    const auto expectFailure = [](const std::function<void()>& action, const char* message) {
        try {
            action();
            ADD_FAILURE() << "no failure, expected " << message;
        } catch (const Encrypt::Rsa::Exc& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    expectFailure([&] { pub.encrypt(std::string(256 - 10, 'x')); }, "Encryption failure on encrypt");
    expectFailure([&] { priv.sign(std::string(256 - 10, 'x')); }, "Encryption failure on sign");
    // Has the right length, and its first byte 0x01 keeps it below a 2048-bit modulus. Neither
    // size nor range can reject it, which leaves the padding check.
    const std::string garbage(256, '\x01');
    expectFailure([&] { priv.decrypt(garbage.data(), garbage.size()); }, "Decryption failure on decrypt");
    // A public key cannot sign.
    expectFailure([&] { pub.sign(std::string("abc")); }, "Encryption failure on sign");
    // The object is still usable after every failure.
    const MemBuffer<1> cipher = pub.encrypt(std::string("still fine"));
    EXPECT_EQ(priv.decryptToStr(cipher.data(), cipher.size()), "still fine");
}

} // namespace
