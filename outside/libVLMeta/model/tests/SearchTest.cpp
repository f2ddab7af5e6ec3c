// The search criteria on their own: which fields, summaries and mailings they accept,
// and which of them need the stored mailing.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLJobSearch.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "outside/libVLDB/PackInfo.h"
#include "servicelib/cfg/ExtractedField.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every field made here has priority 0, so tests can vary name, value and state alone.
Cfg::ExtractedField field(const std::string& name, json::Value value,
                          Cfg::ExtractedField::ValueType type = Cfg::ExtractedField::VALID)
{
    return Cfg::ExtractedField(name, std::move(value), 0, false, Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false,
                               type);
}

Cfg::ExtractedFields sampleFields()
{
    Cfg::ExtractedFields fields;
    // All three fields share the key 0, so the container has to keep several entries under one
    // key. A plain map would hold only the first.
    for (auto f : {field("postal", json::Value("Ännchen Müller\nHauptstraße 5")), field("pagecount", json::Value(12)),
                   field("reference", json::Value("REF-77"), Cfg::ExtractedField::DELETED)})
        fields.emplace(f.priority(), f);
    return fields;
}

TEST(FieldSearch, FindsFieldsByNameValueSubstringAndCase)
{
    struct Case {
        const char* what;
        CVLJobSearch::FieldSearchOptions opts;
        bool found;
    };
    // Each row gives name, text, whether a part is enough, and whether case matters. An empty name
    // accepts any field. Empty text with "contains" asks only whether the field exists, since
    // every value contains the empty text. Deleted fields are found neither by name nor by value,
    // and the number 12 is compared as the text "12".
    const Case cases[] = {
        {"any name, exists", {"", "", true, false}, true},
        {"named, exists", {"postal", "", true, false}, true},
        {"absent name, exists", {"fax", "", true, false}, false},
        {"deleted field, exists", {"reference", "", true, false}, false},
        {"deleted field's value", {"", "REF-77", false, true}, false},
        {"equals whole value", {"postal", "Ännchen Müller\nHauptstraße 5", false, true}, true},
        {"equals a part", {"postal", "Müller", false, true}, false},
        {"contains a part", {"postal", "Müller", true, true}, true},
        {"contains, other name", {"email", "Müller", true, true}, false},
        {"case folded beyond ASCII", {"postal", "äNNCHEN", true, false}, true},
        {"match case refuses other case", {"postal", "äNNCHEN", true, true}, false},
        {"number as text", {"pagecount", "12", false, true}, true},
        {"any name, equals", {"", "12", false, true}, true},
        {"long value", {"", std::string(10000, 'x'), true, false}, false},
    };
    const Cfg::ExtractedFields fields = sampleFields();
    for (const Case& c : cases)
        EXPECT_EQ(c.opts.findInFields(fields), c.found) << c.what;
    // Default options mean no field search at all. Turning on "contains" makes the same two empty
    // texts a real criterion, namely that a field exists.
    EXPECT_TRUE(CVLJobSearch::FieldSearchOptions{}.empty());
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the commas inside the braces.
    EXPECT_FALSE((CVLJobSearch::FieldSearchOptions{"", "", true, false}.empty()));
}

Ipc::PackInfo summary()
{
    // The arguments are positional, so check the cases below when changing one: they rely on 3
    // letters, 7 impressions, time 5000 and status 102.
    return Ipc::PackInfo("ID0001", "draft", 102, 3, 4, 7, 5000, 0, 0, "Quarterly Invoices", "held for review", {},
                         "u=ann");
}

TEST(SearchCriteria, SummaryCriteriaAloneAndTogether)
{
    using Setup = std::function<void(CVLJobSearch&)>;
    struct Case {
        const char* what;
        Setup setup;
        bool matches;
        bool quick;
    };
    // The time range includes its start and excludes its end: 5000 passes "from 5000" but fails
    // "to 5000". For counts the second number is 0 for equal, 1 for bigger and 2 for smaller, both
    // strict, so 7 is not bigger than 7. Different criteria must all hold: the combined case
    // passes folder and time but fails on 4 letters against 3. Texts match in any case.
    const Case cases[] = {
        {"nothing", [](CVLJobSearch&) {}, true, true},
        {"its folder", [](CVLJobSearch& s) { s.addFolderId("draft"); }, true, true},
        {"another folder", [](CVLJobSearch& s) { s.addFolderId("new"); }, false, true},
        {"its status", [](CVLJobSearch& s) { s.addStatus(102); }, true, true},
        {"other statuses", [](CVLJobSearch& s) { s.addStatus(100); s.addStatus(-4); }, false, true},
        {"from its time", [](CVLJobSearch& s) { s.setFrom(5000); }, true, true},
        {"from after it", [](CVLJobSearch& s) { s.setFrom(5001); }, false, true},
        {"before its time", [](CVLJobSearch& s) { s.setTo(5000); }, false, true},
        {"before later", [](CVLJobSearch& s) { s.setTo(5001); }, true, true},
        {"title equals, any case", [](CVLJobSearch& s) { s.setStrAttr(0, "quarterly INVOICES", false); }, true, true},
        {"title equals a part", [](CVLJobSearch& s) { s.setStrAttr(0, "invoices", false); }, false, true},
        {"title contains", [](CVLJobSearch& s) { s.setStrAttr(0, "invoices", true); }, true, true},
        {"id", [](CVLJobSearch& s) { s.setStrAttr(1, "id0001", false); }, true, true},
        {"comment", [](CVLJobSearch& s) { s.setStrAttr(2, "review", true); }, true, true},
        {"impressions equal", [](CVLJobSearch& s) { s.setImpressions(7, 0); }, true, true},
        {"impressions bigger", [](CVLJobSearch& s) { s.setImpressions(7, 1); }, false, true},
        {"impressions smaller", [](CVLJobSearch& s) { s.setImpressions(8, 2); }, true, true},
        {"letters equal", [](CVLJobSearch& s) { s.setLetters(3, 0); }, true, true},
        {"letters bigger", [](CVLJobSearch& s) { s.setLetters(2, 1); }, true, true},
        {"combined, one fails",
         [](CVLJobSearch& s) { s.addFolderId("draft"); s.setFrom(1); s.setLetters(4, 0); }, false, true},
        {"department is on the mailing", [](CVLJobSearch& s) { s.setStrAttr(3, "x", false); }, true, false},
        {"double sided is on the mailing", [](CVLJobSearch& s) { s.setDoubleSided(true); }, true, false},
        {"colour model is on the mailing", [](CVLJobSearch& s) { s.setColourModel(2); }, true, false},
        {"fields are on the mailing", [](CVLJobSearch& s) { s.setField("", "", true, false); }, true, false},
    };
    for (const Case& c : cases) {
        CVLJobSearch search;
        c.setup(search);
        // A criterion the summary cannot decide lets it through, as the last four cases show. A
        // match here is final only if noPackMeta() is true; otherwise the stored mailing must be
        // checked as well.
        EXPECT_EQ(search.matchesSummary(summary()), c.matches) << c.what;
        EXPECT_EQ(search.noPackMeta(), c.quick) << c.what;
    }
}

TEST(SearchCriteria, MailingCriteria)
{
    // The Postal field that the cases search for comes from this builder; the values set below
    // replace or add to what it chose.
    std::unique_ptr<CVLJob> job = vltest::extracted3Letters();
    job->SetDepartment("Sales");
    job->setProfile("Bulk");
    job->SetPurchaseOrderCode("PO-9");
    job->SetUserEmail("ann@example.org");
    job->packPreset.setDuplex(true);
    job->SetColourMode(3, true);
    using Setup = std::function<void(CVLJobSearch&)>;
    // Text attributes 3 to 6 are department, profile, purchase order and e-mail. "sale" fails
    // against "Sales" because a whole match is asked for, while "ul" is found inside "Bulk".
    const std::pair<Setup, bool> cases[] = {
        {[](CVLJobSearch& s) { s.setStrAttr(3, "sales", false); }, true},
        {[](CVLJobSearch& s) { s.setStrAttr(3, "sale", false); }, false},
        {[](CVLJobSearch& s) { s.setStrAttr(4, "ul", true); }, true},
        {[](CVLJobSearch& s) { s.setStrAttr(5, "PO-9", false); }, true},
        {[](CVLJobSearch& s) { s.setStrAttr(6, "example.org", true); }, true},
        {[](CVLJobSearch& s) { s.setDoubleSided(true); }, true},
        {[](CVLJobSearch& s) { s.setDoubleSided(false); }, false},
        {[](CVLJobSearch& s) { s.setColourModel(3); }, true},
        {[](CVLJobSearch& s) { s.setColourModel(0); }, false},
        {[](CVLJobSearch& s) { s.setField("Postal", "", true, false); }, true},
        {[](CVLJobSearch& s) { s.setField("Fax", "", true, false); }, false},
    };
    int i = 0;
    for (const auto& [setup, expected] : cases) {
        CVLJobSearch search;
        setup(search);
        EXPECT_EQ(search.matchesMailing(*job), expected) << "case " << i++;
    }
}

TEST(SearchCriteria, RefusesValuesOutsideTheirChoicesAndChainsAtTheEnd)
{
    CVLJobSearch search;
    // Attributes 0 to 6 and comparisons 0 to 2 are used in the tests above; the next number up is
    // refused with an exception instead of being ignored.
    EXPECT_THROW(search.setStrAttr(7, "x", false), std::invalid_argument);
    EXPECT_THROW(search.setColourModel(6), std::invalid_argument);
    EXPECT_THROW(search.setLetters(1, 3), std::invalid_argument);
    // With no folder chosen the search covers all folders, and the refused calls above have not
    // changed that.
    EXPECT_EQ(search.folderWords(), CVLJobSearch::allFolderWords());
    search.addFolderId("final");
    search.addFolderId("submit");
    // The words come back in a fixed order, not in the order of the calls: final was added first
    // but is listed second.
    EXPECT_EQ(search.folderWords(), (std::vector<std::string>{"submit", "final"}));

    auto second = std::make_shared<CVLJobSearch>();
    auto third = std::make_shared<CVLJobSearch>();
    search.setNextSearch(second);
    // A second call on the same head does not replace the first. It walks to the end of the chain
    // and links there, giving search, second, third.
    search.setNextSearch(third);
    EXPECT_EQ(search.nextSearch(), second);
    EXPECT_EQ(second->nextSearch(), third);
}

} // namespace
