/*
 * Scrambles texts, reads them back and compares, and also feeds in ready-made forms and malformed
 * ones. A form is a decimal number, a '*' and the scrambled text. The same key gives a different
 * form on each of two calls, so only the forms written out in the tests have a fixed content to
 * check against.
 */
#include "shared/foundation/KeyScramble.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace {

const std::string kPem = "-----BEGIN PUBLIC KEY-----\n"
                         "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAMe+9Lk4r5xzXhvP7vQy1h8BXUnZ2pJT\n"
                         "s0/Zr1uL9aX2DqyPbM5Vfw7t8nGWN3eY0X2u7+fcgqL3PxjWkyN6w2kCAwEAAQ==\n"
                         "-----END PUBLIC KEY-----\n";

// The scrambled text after the first '*'. Without a star, npos + 1 wraps to 0 and the whole form
// comes back, so the caller asserts that the star is there first.
std::string body(const std::string& form) { return form.substr(form.find('*') + 1); }

TEST(KeyScramble, ScrambledFormHasTheKeysLayoutAndReadsBack)
{
    const std::string first = Encrypt::scramblePEMKey(kPem);
    const std::string second = Encrypt::scramblePEMKey(kPem);
    for (const std::string& form : {first, second}) {
        EXPECT_TRUE(Encrypt::isScrambled(form));
        ASSERT_NE(form.find('*'), std::string::npos);
        const std::string scrambled = body(form);
        ASSERT_EQ(scrambled.size(), kPem.size());
        // Dashes, blanks and line feeds stay where they are, so the PEM lines survive.
        for (std::size_t i = 0; i < kPem.size(); ++i) {
            if (kPem[i] == '-' || kPem[i] == ' ' || kPem[i] == '\n') {
                EXPECT_EQ(scrambled[i], kPem[i]) << "at " << i;
            }
        }
        EXPECT_NE(scrambled, kPem);
        EXPECT_EQ(Encrypt::unscramblePEMKey(form), kPem);
    }
    // A scrambler that gave the same form each time would pass all the checks above and fail only
    // here.
    EXPECT_NE(first, second);
}

TEST(KeyScramble, RoundTripsArbitraryTexts)
{
    std::mt19937 gen(11);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 299, and the bytes can take any value, '*' and zero included. The
        // fixed seed repeats the same texts on every run.
        std::string text(gen() % 300, '\0');
        for (char& c : text)
            c = static_cast<char>(gen());
        EXPECT_EQ(Encrypt::unscramblePEMKey(Encrypt::scramblePEMKey(text)), text);
    }
}

// Stored service records hold forms made by earlier runs: the tables must not change.
TEST(KeyScramble, FormsFromTheEdgesOfTheNumberRangeReadBack)
{
    // 0 and 4294967295 are the two ends of the unsigned 32-bit range; one plain text has a
    // different scrambled text under each.
    EXPECT_EQ(Encrypt::unscramblePEMKey("0*-----rb9B= OtO-----\n=WC8LOZJ/KUr\n"), "-----BEGIN KEY-----\nAbc+/09==xyZ\n");
    EXPECT_EQ(Encrypt::unscramblePEMKey("4294967295*-----Sco2l KhK-----\nlMgC0KEjLW+S\n"),
              "-----BEGIN KEY-----\nAbc+/09==xyZ\n");
}

TEST(KeyScramble, CharactersOutsideTheSetDoNotMoveTheCounter)
{
    const std::string form = Encrypt::scramblePEMKey("ABCDEFGH");
    const std::size_t star = form.find('*');
    // Inserting characters outside the set into the scrambled text changes nothing else.
    std::string widened = form;
    // star + 4 lies behind the star and three scrambled characters, so the insertion shows up
    // between ABC and DEFGH.
    widened.insert(star + 4, "- \n\xC3\xA9");
    EXPECT_EQ(Encrypt::unscramblePEMKey(widened), "ABC- \n\xC3\xA9" "DEFGH");
}

TEST(KeyScramble, RecognisesOnlyTextsStartingWithADigit)
{
    EXPECT_FALSE(Encrypt::isScrambled(""));
    EXPECT_FALSE(Encrypt::isScrambled(kPem));
    EXPECT_FALSE(Encrypt::isScrambled("\xD9" "123"));
    EXPECT_TRUE(Encrypt::isScrambled("7*abc"));
}

TEST(KeyScramble, BadLeadingNumbersThrowTheStandardExceptions)
{
    // One past the 32-bit range, which a 64-bit conversion alone would accept; the next number is
    // too large for 64 bits as well.
    EXPECT_THROW(Encrypt::unscramblePEMKey("4294967296*abc"), std::out_of_range);
    EXPECT_THROW(Encrypt::unscramblePEMKey("99999999999999999999999*abc"), std::out_of_range);
    EXPECT_THROW(Encrypt::unscramblePEMKey("abc*def"), std::invalid_argument);
    EXPECT_THROW(Encrypt::unscramblePEMKey(""), std::invalid_argument);
}

} // namespace
