/*
 * Compares the POSIX names that posixObjectName computes with expected strings; no object is
 * created. The cases cover the two namespaces, replaced separators, UTF-8 conversion and the
 * switch to a digest for long names.
 */
#include "printer/platform/ObjectName.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// The user id keeps the local names of different users apart.
std::string localPrefix() { return "/vl.l." + std::to_string(::getuid()) + "."; }

TEST(ObjectName, MapsNamespacesAndSeparators)
{
    struct Case {
        std::u16string name;
        std::string expected;
    } cases[] = {
        {u"Global\\79655192-A414-BAF17567__server_Letters", "/vl.g.79655192-A414-BAF17567__server_Letters"},
        {u"Global\\a\\b/c.MEM", "/vl.g.a_b_c.MEM"},
        {u"Local\\x.MEM", localPrefix() + "x.MEM"},
        {u"bare", localPrefix() + "bare"},
        {u"Local\\Br\u00fcssel", localPrefix() + "Br\xc3\xbcssel"},
        {u"global\\lowercase", localPrefix() + "global_lowercase"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prn::posixObjectName(c.name), c.expected);
}

TEST(ObjectName, LongNamesBecomeTheirPrefixAndADigestThatStillTellsThemApart)
{
    // The names differ in their last unit alone, so merely cutting them short would make them
    // equal.
    std::u16string printerA(2048, u'a');
    std::u16string printerB = printerA;
    printerB.back() = u'b';
    auto a = prn::posixObjectName(u"Global\\" + printerA);
    auto b = prn::posixObjectName(u"Global\\" + printerB);
    EXPECT_LE(a.size(), prn::MAX_PLAIN_OBJECT_NAME);
    EXPECT_EQ(a.rfind("/vl.g.", 0), 0u);
    EXPECT_EQ(a.size(), std::string("/vl.g.").size() + 64);
    EXPECT_NE(a, b);
    // Exactly at the limit the name is kept as it is.
    std::string prefix = "/vl.g.";
    // The prefix counts towards the limit, so its six characters are taken off.
    std::u16string fits(prn::MAX_PLAIN_OBJECT_NAME - prefix.size(), u'c');
    EXPECT_EQ(prn::posixObjectName(u"Global\\" + fits), prefix + std::string(fits.size(), 'c'));
}

} // namespace
