// Printing stored pages through the print procedure against the real database server
// program: a PDF file gets one A4 sheet per page with the pages' text, and a printer the
// system does not know cannot print.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"
#include "outside/libVLMeta/page/tests/StoredPageBuilder.h"
#include "outside/libVLMeta/render_qt/PagePrintProc.h"

#include "outside/libVLDB/DataCmds.h"
#include "servicelib/cfg/LetterheadInf.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/foundation/tests/ChildRun.h"
#include "shared/ipc/SvcProxy.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

class WatchedPrint : public PagePrintProc {
public:
    using PagePrintProc::PagePrintProc;

    std::atomic<int> printed{0};
    std::atomic<int> failures{0};
    vltest::Flag finished;

    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        ++failures;
        return PagePrintProc::errorInTransit(std::move(cmd), text);
    }

protected:
    bool renderPage(const PageRef& page) override
    {
        const bool ok = PagePrintProc::renderPage(page);
        printed += ok;
        return ok;
    }
    void done() override
    {
        PagePrintProc::done();
        finished.set();
    }
};

// The text of a PDF file without white space (the pages space their characters
// themselves), in reading order or, with `drawingOrder`, in the order it was drawn.
std::string pdfText(const std::filesystem::path& pdf, const std::filesystem::path& dir, bool drawingOrder = false);

// The standard output of a tool run on a file.
std::string toolOutput(const std::vector<std::string>& argv, const std::filesystem::path& dir)
{
    testchild::ChildRun run(argv, {}, dir);
    EXPECT_EQ(run.wait(), 0) << run.err();
    return run.out();
}

std::string pdfText(const std::filesystem::path& pdf, const std::filesystem::path& dir, bool drawingOrder)
{
    std::vector<std::string> argv{"pdftotext", pdf.string(), "-"};
    if (drawingOrder)
        argv.insert(argv.begin() + 1, "-raw");
    std::string text;
    for (char c : toolOutput(argv, dir))
        if (!std::isspace(static_cast<unsigned char>(c)))
            text += c;
    return text;
}

class PagePrint : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.process().listening()); }

    void store(Ipc::SvcProxy& db, const std::string& docId, const pagetest::StoredPage& page)
    {
        ASSERT_EQ(exchange_->run(db, std::make_shared<Ipc::DB::SetData>(exchange_, docId, page.name, page.data)), "")
            << server_.log();
    }

    // Prints every page of the first section of the mailing's letters into `pdf`; the
    // procedure has ended when it comes back (null when it could not print).
    std::shared_ptr<WatchedPrint> printLetters(Ipc::SvcProxy& db, const std::shared_ptr<CVLJob>& job,
                                               const std::filesystem::path& pdf)
    {
        const auto print =
            std::make_shared<WatchedPrint>(db, job, vlmeta::PrintTarget::pdfFile(QString::fromStdString(pdf.string())));
        if (!print->canPrint()) {
            ADD_FAILURE() << "the PDF file cannot be printed to";
            return nullptr;
        }
        for (const std::shared_ptr<CVLPage>& page : job->doc(0)->sect(0)->pages)
            page->requestData(*print, job->doc(0)->id);
        print->endWhenIdle();
        if (!print->finished.wait()) {
            ADD_FAILURE() << "the print did not end\n" << server_.log();
            return nullptr;
        }
        return print;
    }

    testdb::ScratchDBServer server_;
    std::shared_ptr<testdb::DBExchange> exchange_ = std::make_shared<testdb::DBExchange>();
    testfs::TempDir dir_;
};

TEST_F(PagePrint, ThreeStoredPagesBecomeThreeA4SheetsOfAPdfFileWithTheirText)
{
    const auto db = testdb::dbProxy(server_.port(), "ann");
    // Page 1 draws the logo; pages 2 and 3 reuse it from page 1.
    const std::vector<pagetest::StoredPage> pages = pagetest::letterPages(3, 1, 3);
    const auto job = pagetest::letterMailing(pages);
    const std::string docId = job->doc(0)->id;
    for (const pagetest::StoredPage& page : pages)
        store(*db, docId, page);

    const std::filesystem::path pdf = dir_.path() / "print.pdf";
    const auto print = printLetters(*db, job, pdf);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->printed, 3);
    EXPECT_EQ(print->failures, 0);
    EXPECT_EQ(print->renderState(), PageRenderProc::FINISHED);

    const std::string info = toolOutput({"pdfinfo", pdf.string()}, dir_.path());
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    const std::string text = pdfText(pdf, dir_.path());
    const std::size_t first = text.find("Line1ofpage1:wewrite"), second = text.find("Line1ofpage2:wewrite"),
                      third = text.find("Line1ofpage3:wewrite");
    EXPECT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second) << text;
    EXPECT_LT(second, third) << text;
}

// A letterhead page that is not loaded, and that reuses the logo of the letterhead's first
// page, is fetched with both before the letter's page prints.
TEST_F(PagePrint, ALetterPrintsWithItsLetterheadWhoseDataIsNotLoadedYet)
{
    using namespace pagetest;
    const auto db = testdb::dbProxy(server_.port(), "ann");
    const std::vector<StoredPage> pages = letterPages(2, 1, 2);
    const auto job = letterMailing(pages);
    for (const StoredPage& page : pages)
        store(*db, job->doc(0)->id, page);

    const auto heading = [](const std::string& words) {
        return textOut(300, 120, std::u16string(words.begin(), words.end()), std::vector<uint32_t>(words.size(), 22));
    };
    std::vector<StoredPage> sheets;
    for (const Item& first : {plain(logo(100, 100)), cached(logo(100, 100), 1, 1, 80)}) {
        const Page sheet = makePage({first, plain(heading("Acme Letterhead sheet" + std::to_string(sheets.size() + 1)))});
        sheets.push_back({vlmeta::pageDataName(static_cast<uint32_t>(sheets.size() + 1)),
                          PageSaverI::zipDbData(sheet.stored.data(), sheet.stored.size())});
    }
    auto letterhead = std::make_shared<CVLDocument>("letterhead.pdf");
    letterhead->SetDocGUID("LHDOC");
    for (const StoredPage& sheet : sheets) {
        letterhead->getSection(0)->addPage(CVLPage::create(sheet.name), false);
        store(*db, "LHDOC", sheet);
    }
    // The first letter under the letterhead's second sheet, the second letter over it.
    job->addLetterhead(Cfg::LetterheadInf("LHDOC", false, false, false, false, false), letterhead);
    CVLSection* section = job->doc(0)->sect(0);
    section->pages[0]->letterhead = CVLPage::Overlay{"LHDOC", sheets[1].name, false};
    section->pages[1]->letterhead = CVLPage::Overlay{"LHDOC", sheets[1].name, true};

    const std::filesystem::path pdf = dir_.path() / "letterhead.pdf";
    const auto print = printLetters(*db, job, pdf);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->printed, 2);
    EXPECT_EQ(print->failures, 0);

    // Under the first letter, over the second.
    const std::string text = pdfText(pdf, dir_.path(), true);
    const std::size_t firstLetter = text.find("Line1ofpage1:wewrite"), secondLetter = text.find("Line1ofpage2:wewrite");
    ASSERT_NE(firstLetter, std::string::npos) << text;
    ASSERT_NE(secondLetter, std::string::npos) << text;
    const std::size_t firstHead = text.find("AcmeLetterheadsheet2"),
                      secondHead = text.find("AcmeLetterheadsheet2", firstHead + 1);
    EXPECT_LT(firstHead, firstLetter) << text;
    EXPECT_LT(firstLetter, secondHead) << text;
    EXPECT_NE(secondHead, std::string::npos) << text;
    EXPECT_EQ(text.find("AcmeLetterheadsheet1"), std::string::npos) << "the letterhead's first sheet is not printed";
}

// A letter is not printed without its letterhead: a letterhead page the database does
// not hold fails the letter's page, naming the letterhead's page.
TEST_F(PagePrint, ALetterWhoseLetterheadPageIsMissingFailsWithTheReason)
{
    using namespace pagetest;
    const auto db = testdb::dbProxy(server_.port(), "ann");
    const std::vector<StoredPage> pages = letterPages(1, 1, 1);
    const auto job = letterMailing(pages);
    store(*db, job->doc(0)->id, pages[0]);
    auto letterhead = std::make_shared<CVLDocument>("letterhead.pdf");
    letterhead->SetDocGUID("LHDOC");
    letterhead->getSection(0)->addPage(CVLPage::create(vlmeta::pageDataName(1)), false);
    job->addLetterhead(Cfg::LetterheadInf("LHDOC", false, false, false, false, false), letterhead);
    job->doc(0)->sect(0)->pages[0]->letterhead = CVLPage::Overlay{"LHDOC", vlmeta::pageDataName(1), false};

    const auto print = printLetters(*db, job, dir_.path() / "missing.pdf");
    ASSERT_TRUE(print);
    EXPECT_EQ(print->printed, 0);
    EXPECT_GE(print->failures, 1);
    EXPECT_EQ(print->renderState(), PageRenderProc::FAILED);
    EXPECT_NE(print->failureText().find(vlmeta::pageDataName(1) + " of document LHDOC"), std::string::npos)
        << print->failureText();
}

TEST_F(PagePrint, APrinterThatDoesNotExistCannotPrint)
{
    const auto db = testdb::dbProxy(server_.port(), "ann");
    const auto job = pagetest::letterMailing(pagetest::letterPages(1, 1, 1));
    const auto print = std::make_shared<WatchedPrint>(*db, job, vlmeta::PrintTarget::printer("No such printer 7f3a"));
    EXPECT_FALSE(print->canPrint());
}

} // namespace
