/*
 * Builds the sample mailings that the tests share, and the small helpers for comparing them with
 * files. Each builder starts from baseJob, adds a letters document from makeDoc and, where it
 * needs separate letters, hands over makeLetter results. Those letters point at document sections
 * by index, so the document goes in before setLetters. fixtures() ties each builder to a file
 * name, and readFile, asText and asBuffer move between files, strings and shared buffers.
 */
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vltest {

namespace {

// Fixed id and times keep the serialized form repeatable. Two jobs from here share the same id, as
// the two in consolidated() do.
std::unique_ptr<CVLJob> baseJob(const std::string& title)
{
    auto job = std::make_unique<CVLJob>(title);
    job->id = kJobId;
    job->timeStamp = 1700000000;
    job->creatorCfgId = "u=ann/o=acme";
    job->userCfgId = "u=ann/o=acme";
    job->packPreset.setName("Standard");
    return job;
}

std::string pageName(const std::string& prefix, int n)
{
    char digits[16];
    // Pads to four digits, so prefix DDT32 and number 7 give DDT320007.TDD.
    std::snprintf(digits, sizeof digits, "%04d", n);
    return prefix + digits + ".TDD";
}

} // namespace

// Page numbers run on across sections: pages {2, 3, 2} gives 1-2, 3-5 and 6-7. Numbering starts at
// 1 again for each document, so documents that meet in one mailing need different prefixes or
// their page names coincide.
std::shared_ptr<CVLDocument> makeDoc(const std::string& id, const std::string& title, std::vector<int> pages,
                                     const std::string& pagePrefix)
{
    auto d = std::make_shared<CVLDocument>(title);
    d->id = id;
    d->time = 1700000100;
    int n = 1;
    for (std::size_t s = 0; s < pages.size(); ++s) {
        CVLSection* section = d->getSection(s);
        for (int p = 0; p < pages[s]; ++p)
            section->addPage(CVLPage::create(pageName(pagePrefix, n++)), false);
    }
    return d;
}

Cfg::ExtractedFields addressFields(const std::string& address)
{
    Cfg::ExtractedFields fields;
    Cfg::ExtractedField postal("Postal", json::Value(address), 10, true, Cfg::IGNORE_ON_GROUP_COMPARE, true, true,
                               false, Cfg::ExtractedField::VALID);
    Cfg::ExtractedField pages("Pages", json::Value(1), 0, false, Cfg::IGNORE_ON_GROUP_COMBINE, false, false, false,
                              Cfg::ExtractedField::VALID);
    // The key is the field's own priority, 10 for Postal and 0 for Pages. The "invalid field" case
    // in the rules tests relies on Postal being the first entry.
    fields.emplace(postal.priority(), postal);
    fields.emplace(pages.priority(), pages);
    return fields;
}

// Each entry is a pair of document index and section index. The 0 is right only while the letters
// document is the first one in the mailing.
std::unique_ptr<CVLLetter> makeLetter(std::vector<std::size_t> sections, const std::string& address)
{
    auto l = std::make_unique<CVLLetter>();
    for (std::size_t s : sections)
        l->letterSections.emplace_back(0, s);
    l->fields = addressFields(address);
    l->fieldsValid = true;
    return l;
}

// Calls no setLetters, so the mailing keeps the letters it has after one four-page document was
// added.
std::unique_ptr<CVLJob> captureFresh()
{
    auto job = baseJob("Invoices March");
    job->addLettersDoc(makeDoc("", "Invoices March.pdf", {4}));
    return job;
}

// One letter per section, with 2, 3 and 2 pages. The validation tests build on this: letter 2 is
// the longest, and duplex is on here, so a test that counts sheets by page has to turn it off.
std::unique_ptr<CVLJob> extracted3Letters()
{
    auto job = baseJob("Statements");
    job->SetStatus(102, "");
    job->SetFolder("draft");
    job->opts.userEmail = "ann@example.org";
    job->opts.priority = 2;
    job->packPreset.setDuplex(true);
    job->addLettersDoc(makeDoc("", "Statements.pdf", {2, 3, 2}));
    job->doc(0)->getSection(0)->firstPageExtra = true;
    std::vector<std::unique_ptr<CVLLetter>> letters;
    letters.push_back(makeLetter({0}, "Ann Smith\n1 High St\nTown 2000"));
    letters.push_back(makeLetter({1}, "Bob Jones\n2 Low Rd\nCity 3000"));
    letters.push_back(makeLetter({2}, "Cat Brown\n3 Mid Ave\nVillage 4000"));
    job->setLetters(std::move(letters));
    job->SetColourMode(Cfg::PACK_COLOR_FIRST_PAGE, true);
    job->overrideLtrSectPageColour(true, 1);
    return job;
}

// Letters 0 and 2 have identical fields and letter 1 differs, which leaves exactly one pair for
// groupLetters to join.
std::unique_ptr<CVLJob> grouped()
{
    auto job = baseJob("Reminders");
    job->addLettersDoc(makeDoc("", "Reminders.pdf", {1, 2, 1}));
    std::vector<std::unique_ptr<CVLLetter>> letters;
    letters.push_back(makeLetter({0}, "Ann Smith\n1 High St"));
    letters.push_back(makeLetter({1}, "Bob Jones\n2 Low Rd"));
    letters.push_back(makeLetter({2}, "Ann Smith\n1 High St"));
    job->setLetters(std::move(letters));
    job->groupLetters();
    return job;
}

// The preset names ATTTERMS and LHMAIN, and the documents added later carry the same ids.
// ATTPRICES is added to the mailing without a preset entry. Prefixes DDT33 to DDT35 keep the page
// names apart from the letters' DDT32. Letterheads are applied last, once both the letters and the
// letterhead document are there.
std::unique_ptr<CVLJob> withAttachmentsAndLetterheads()
{
    auto job = baseJob("Offers");
    job->packPreset.attachments().emplace_back("ATTTERMS", 0, json::Value());
    job->packPreset.letterheads().emplace_back("LHMAIN", false, false, true, false, false);
    job->addLettersDoc(makeDoc("", "Offers.pdf", {2, 1}));
    std::vector<std::unique_ptr<CVLLetter>> letters;
    letters.push_back(makeLetter({0}, "Ann Smith\n1 High St"));
    letters.push_back(makeLetter({1}, "Bob Jones\n2 Low Rd"));
    job->setLetters(std::move(letters));
    auto terms = makeDoc("ATTTERMS", "Terms", {2}, "DDT33");
    terms->markAsAttachment(0);
    terms->setAdditional(json::Object{{"doc_name", json::Value("terms.pdf")}});
    job->addAttach(terms);
    job->addAttach(makeDoc("ATTPRICES", "Prices", {1}, "DDT34"));
    job->addLetterhead(Cfg::LetterheadInf("LHMAIN", false, false, true, false, false),
                       makeDoc("LHMAIN", "Letterhead", {1}, "DDT35"));
    job->applyLetterheads();
    return job;
}

std::unique_ptr<CVLJob> consolidated()
{
    auto job = baseJob("Batch 1");
    job->SetStatus(-4, "Delayed");
    job->SetFolder("upload");
    job->opts.releaseTime = 1700090000;
    job->addLettersDoc(makeDoc("DOCA", "Batch 1.pdf", {2}));
    auto second = baseJob("Batch 2");
    second->addLettersDoc(makeDoc("DOCB", "Batch 2.pdf", {1}, "DDT36"));
    // With noGroup on, merged letters stay separate even if their recipients match.
    job->opts.noGroup = true;
    second->opts.noGroup = true;
    job->mergeWith(*second);
    return job;
}

std::unique_ptr<CVLJob> attachmentMailing()
{
    auto job = baseJob("Terms and conditions");
    // The last argument false leaves the owner as baseJob set it.
    job->setStatusFolderCfgId(101, "attach", false);
    auto d = makeDoc("", "terms.pdf", {3});
    d->SetSharedPages({"DDT320002.TDD"});
    job->addLettersDoc(d);
    // The index counts from 0, so this removes DDT320002.TDD, the same page that was just listed
    // as shared.
    job->doc(0)->getSection(0)->removePage(1);
    return job;
}

const std::vector<Fixture>& fixtures()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // good. The entries hold functions, so every build() call gives the caller a new mailing of
    // its own.
    static const std::vector<Fixture> all{
        {"capture-fresh.json", &captureFresh},
        {"extracted-3-letters.json", &extracted3Letters},
        {"grouped.json", &grouped},
        {"attachments-letterheads.json", &withAttachmentsAndLetterheads},
        {"consolidated.json", &consolidated},
        {"attachment-mailing.json", &attachmentMailing},
    };
    return all;
}

std::string fixturePath(const std::string& file) { return std::string(VL_VLMETA_FIXTURES) + "/" + file; }

std::string readFile(const std::string& path)
{
    // Binary mode stops line ending translation, which would break a byte-for-byte comparison on
    // some platforms.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream os;
    // For an empty file this sets the fail bit on os, but str() still returns an empty string, so
    // only a file that cannot be opened throws.
    os << in.rdbuf();
    return os.str();
}

std::string asText(const SharedMemBuffer& buffer)
{
    // The length is passed explicitly, so zero bytes inside the buffer do not cut the text short.
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

SharedMemBuffer asBuffer(const std::string& text) { return SharedMemBuffer::copyOf(text.data(), text.size()); }

} // namespace vltest
