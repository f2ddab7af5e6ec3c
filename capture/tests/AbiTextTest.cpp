// The library's own rules that the exports' tests cannot reach through a real capture:
// buffers too small for an id, the layout of the id list, the common root of nodes and
// the names of the stored pages.
#include "capture/include/vl_capture_abi.h"
#include "capture/src/AbiText.h"
#include "capture/src/CVLSession.h"
#include "capture/src/InitProc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PackIdBuffer, WritesOnlyWhatFitsWithItsNul)
{
    const std::u16string id20(20, u'A');
    struct Case {
        const char* what;
        std::u16string prefix;
        std::u16string id;
        bool fits;
    };
    const Case cases[] = {
        {"a usual id", u"", id20, true},
        {"a usual id in the temporary database", u"_", id20, true},
        {"the largest id", u"", std::u16string(VL_PACKID_BUF_UNITS - 1, u'B'), true},
        {"the largest prefixed id", u"_", std::u16string(VL_PACKID_BUF_UNITS - 2, u'B'), true},
        {"no room for the NUL", u"", std::u16string(VL_PACKID_BUF_UNITS, u'B'), false},
        {"no room for the prefix", u"_", std::u16string(VL_PACKID_BUF_UNITS - 1, u'B'), false},
    };
    for (const Case& c : cases) {
        // One unit more than the caller's buffer, to see a write past its end.
        std::u16string buffer(VL_PACKID_BUF_UNITS + 1, u'#');
        EXPECT_EQ(capture::writePackId(buffer.data(), VL_PACKID_BUF_UNITS, c.prefix, c.id), c.fits) << c.what;
        EXPECT_EQ(buffer[VL_PACKID_BUF_UNITS], u'#') << c.what;
        if (c.fits)
            EXPECT_EQ(std::u16string(buffer.c_str()), c.prefix + c.id) << c.what;
        else
            EXPECT_EQ(buffer, std::u16string(VL_PACKID_BUF_UNITS + 1, u'#')) << c.what << ": a cut id names another mailing";
    }
}

TEST(IdList, EachIdEndsWithItsNulAndTheListWithASecond)
{
    const auto list = capture::makeIdList({"u=jürgen/o=vertrieb/a=acme", "u=ann/o=\xE8\xA1\x8C/a=acme", "u=\xF0\x9F\x93\xAE"});
    const std::u16string expected = u"u=jürgen/o=vertrieb/a=acme\0u=ann/o=\u884C/a=acme\0u=\U0001F4EE\0\0";
    EXPECT_EQ(std::u16string(list.get(), expected.size()), expected);
}

TEST(CommonRoot, LongestSharedTailOfTokens)
{
    struct Case {
        std::vector<std::string> ids;
        std::string root;
    };
    const Case cases[] = {
        {{"u=ann/o=sales/a=acme", "u=bob/o=sales/a=acme"}, "o=sales/a=acme"},
        {{"u=ann/o=sales/a=acme", "u=ann/o=support/a=acme"}, "a=acme"},
        {{"u=ann/o=sales/a=acme", "u=ann/o=sales/a=globex"}, ""},
        {{"u=ann/o=sales/a=acme", "u=ann/o=support/a=acme", "u=ann/o=x/o=support/a=acme"}, "a=acme"},
        // Tokens compare whole: "a=acme" is no tail of "a=bigacme".
        {{"u=ann/a=acme", "u=ann/a=bigacme"}, ""},
        {{"u=ann/o=sales/a=acme"}, "u=ann/o=sales/a=acme"},
    };
    for (const Case& c : cases) {
        std::vector<Cfg::Id> ids;
        for (const std::string& id : c.ids)
            ids.emplace_back(id, false);
        const Cfg::Id root = InitProc::commonRoot(ids);
        EXPECT_EQ(root.str(), c.root) << c.ids.front() << " ...";
        EXPECT_EQ(root.isGlobalRoot(), c.root.empty());
    }
}

TEST(PageDataName, FourDigitsAtLeast)
{
    EXPECT_EQ(CVLSession::pageDataName(1), "DDT320001.TDD");
    EXPECT_EQ(CVLSession::pageDataName(9999), "DDT329999.TDD");
    EXPECT_EQ(CVLSession::pageDataName(12345), "DDT3212345.TDD");
}

} // namespace
