/*
 * Writes texts and numbers into a TinyXML document and reads them back, then checks the escaping
 * helpers on their own. The saved document also goes through xmllint, so a mistake shared by the
 * writer and the reader does not pass unseen. The helpers are checked with fixed pairs and with
 * random round trips.
 */
#include "shared/foundation/Xml.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using testsupport::TempDir;

// Stream printing leaves out indentation and line breaks, so the result can be compared as one
// exact string.
std::string printed(const TiXmlElement& element)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.Str();
}

TEST(Xml, TextsAreWrittenAsTextOrCdataAndReadBackUnchanged)
{
    // The texts with "]]>" are the hard ones: that sequence ends a CDATA section, so it cannot
    // stand inside a single one.
    const std::string texts[] = {
        "plain text 123", "a < b && c > d", "quote \" and 'apostrophe'", "ends a section ]]> here <x>", "", "]]>",
    };
    TempDir dir;
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("root");
    doc.LinkEndChild(root);
    for (const std::string& text : texts)
        Xml::AddStrElement(*root, "t", text);
    Xml::AddNumElement(*root, "n", -1234567);

    EXPECT_EQ(printed(*root->FirstChildElement("t")), "<t>plain text 123</t>");
    EXPECT_EQ(printed(*root->FirstChildElement("t")->NextSiblingElement("t")), "<t><![CDATA[a < b && c > d]]></t>");
    EXPECT_EQ(printed(*root->FirstChildElement("n")), "<n>-1234567</n>");

    const auto file = dir / "doc.xml";
    ASSERT_TRUE(doc.SaveFile(file.string()));
    const testsupport::ProcessResult lint = testsupport::runProcess({"xmllint", "--noout", file.string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;

    TiXmlDocument back;
    ASSERT_TRUE(back.LoadFile(file.string()));
    const TiXmlElement* element = back.RootElement()->FirstChildElement("t");
    for (const std::string& text : texts) {
        ASSERT_NE(element, nullptr);
        // GetText() returns null for an element without a text child, which is how an empty text
        // may come back; it counts as "".
        EXPECT_EQ(element->GetText() ? std::string(element->GetText()) : std::string(), text);
        element = element->NextSiblingElement("t");
    }
}

TEST(Xml, HasSpecialCharacters)
{
    const std::pair<std::string, bool> cases[] = {
        {"", false}, {"abcXYZ0129 \t\n", false}, {"it's", true}, {"&", true}, {"<", true}, {">", true}, {"\"", true},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Xml::HasSpecialCharacters(text), expected) << '"' << text << '"';
}

TEST(Xml, ReplacingThenRestoringGivesTheTextBack)
{
    EXPECT_EQ(Xml::ReplaceSpecialCharacters("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    std::mt19937 gen(7);
    // The letters are pieces of entities, so random texts often hold lookalikes such as "&lt;"
    // that must survive the round trip. The fixed seed repeats the same texts in each run.
    const std::string alphabet = "&<>\"';amp lt gt quot apos#x41";
    for (int round = 0; round < 300; ++round) {
        std::string text(gen() % 40, ' ');
        for (char& c : text)
            c = alphabet[gen() % alphabet.size()];
        EXPECT_EQ(Xml::RestoreSpecialCharacters(Xml::ReplaceSpecialCharacters(text)), text) << text;
    }
}

TEST(Xml, RestoringIsOneLevelAndLeavesAnythingElse)
{
    // Restored output is not scanned again: "&amp;lt;" gives "&lt;" and not "<". In "&&lt;" the
    // first ampersand starts no entity and stays, while the second one still does.
    const std::pair<std::string, std::string> cases[] = {
        {"&amp;lt;", "&lt;"},
        {"x&lt;y&gt;z&quot;&apos;&amp;!", "x<y>z\"'&!"},
        {"&nbsp; &#60; &#x3c;", "&nbsp; &#60; &#x3c;"},
        {"a & b", "a & b"},
        {"tail &amp", "tail &amp"},
        {"&&lt;", "&<"},
        {"&x&amp;;", "&x&;"},
        {"", ""},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(Xml::RestoreSpecialCharacters(in), expected) << in;
}

} // namespace
