/*
 * Checks how an output file's name is built from a template, the document title and a counter, and
 * how that name is joined to a folder. A missing result means that no usable name came out.
 */
#include "OutputFileName.h"

#include "printer/platform/WideText.h"

#include <gtest/gtest.h>

namespace {

using vlprn::expandNameTemplate;
using vlprn::outputFilePath;

TEST(OutputFileName, TemplatesExpandAsTheQueueUserExpects)
{
    // #D9# keeps the last nine characters and pads "Memo" with five underscores in front; #D-4#
    // keeps the first four. #I3# turns 12345 into 345, while a zero or negative width keeps the
    // whole number. An unknown field vanishes, so "#Q#" alone leaves no name and is refused. A
    // name of 255 characters passes, 256 does not.
    struct Case {
        std::u16string nameTemplate;
        std::u16string document;
        std::uint32_t counter;
        std::optional<std::u16string> expected;
    } cases[] = {
        {u"#D9#_#I12#.prn", u"Invoice 2023-001.docx", 7, u"-001.docx_000000000007.prn"},
        {u"#D9#_#I12#.prn", u"Memo", 12, u"_____Memo_000000000012.prn"},
        {u"#D-4#", u"Invoice", 0, u"Invo"},
        {u"#D0#", u"Invoice", 0, u"Invoice"},
        {u"#D#", u"Invoice", 0, u"Invoice"},
        {u"#I3#", u"x", 12345, u"345"},
        {u"#I0#", u"x", 12345, u"12345"},
        {u"#I-2#", u"x", 12345, u"12345"},
        {u"a##b", u"x", 0, u"a#b"},
        {u"a#Q7#b", u"x", 0, u"ab"},
        {u"a#D3", u"Invoice", 0, u"aice"},
        {u"#D0#.prn", u"C:\\docs\\a:b*?<>|\"\x01", 0, u"C__docs_a_b_______.prn"},
        {u"", u"Invoice", 0, std::nullopt},
        {u"#D999999999#", u"Invoice", 0, std::nullopt},
        {u"#I99999999999999999999#", u"Invoice", 0, std::nullopt},
        {u"#D1x#", u"Invoice", 0, std::nullopt},
        {u"#Q#", u"Invoice", 0, std::nullopt},
        {std::u16string(256, u'a'), u"x", 0, std::nullopt},
        {std::u16string(255, u'a'), u"x", 0, std::u16string(255, u'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandNameTemplate(c.nameTemplate, c.document, c.counter), c.expected)
            << prn::toUtf8(c.nameTemplate) << " / " << prn::toUtf8(c.document);
}

TEST(OutputFileName, TheFolderGetsASeparatorOnlyWhenItLacksOne)
{
    // Either slash at the end counts as a separator, and #I2# pads the counter 3 to "03".
    EXPECT_EQ(outputFilePath(u"/out", u"#I2#.prn", u"x", 3), u"/out/03.prn");
    EXPECT_EQ(outputFilePath(u"/out/", u"#I2#.prn", u"x", 3), u"/out/03.prn");
    EXPECT_EQ(outputFilePath(u"C:\\out\\", u"#I2#.prn", u"x", 3), u"C:\\out\\03.prn");
    EXPECT_EQ(outputFilePath(u"", u"#I2#.prn", u"x", 3), std::nullopt);
}

} // namespace
