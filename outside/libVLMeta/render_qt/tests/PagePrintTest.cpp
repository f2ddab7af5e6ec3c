// Printing stored pages through the print procedure against the real database server
// program: a PDF file gets one A4 sheet per page with the pages' text, and a printer the
// system does not know cannot print.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"
#include "outside/libVLMeta/render_qt/PagePrintProc.h"

#include "outside/libVLDB/DataCmds.h"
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

// The standard output of a tool run on a file.
std::string toolOutput(const std::vector<std::string>& argv, const std::filesystem::path& dir)
{
    testchild::ChildRun run(argv, {}, dir);
    EXPECT_EQ(run.wait(), 0) << run.err();
    return run.out();
}

class PagePrint : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.process().listening()); }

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
        ASSERT_EQ(exchange_->run(*db, std::make_shared<Ipc::DB::SetData>(exchange_, docId, page.name, page.data)), "")
            << server_.log();

    const std::filesystem::path pdf = dir_.path() / "print.pdf";
    const auto print =
        std::make_shared<WatchedPrint>(*db, job, vlmeta::PrintTarget::pdfFile(QString::fromStdString(pdf.string())));
    ASSERT_TRUE(print->canPrint());
    CVLSection* section = job->doc(0)->sect(0);
    for (const std::shared_ptr<CVLPage>& page : section->pages)
        page->requestData(*print, docId);
    print->endWhenIdle();
    ASSERT_TRUE(print->finished.wait()) << server_.log();
    EXPECT_EQ(print->printed, 3);
    EXPECT_EQ(print->failures, 0);
    EXPECT_EQ(print->renderState(), PageRenderProc::FINISHED);

    const std::string info = toolOutput({"pdfinfo", pdf.string()}, dir_.path());
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // The pages space their characters themselves: the words are compared without spaces.
    std::string text;
    for (char c : toolOutput({"pdftotext", pdf.string(), "-"}, dir_.path()))
        if (!std::isspace(static_cast<unsigned char>(c)))
            text += c;
    const std::size_t first = text.find("Line1ofpage1:wewrite"), second = text.find("Line1ofpage2:wewrite"),
                      third = text.find("Line1ofpage3:wewrite");
    EXPECT_NE(third, std::string::npos) << text;
    EXPECT_LT(first, second) << text;
    EXPECT_LT(second, third) << text;
}

TEST_F(PagePrint, APrinterThatDoesNotExistCannotPrint)
{
    const auto db = testdb::dbProxy(server_.port(), "ann");
    const auto job = pagetest::letterMailing(pagetest::letterPages(1, 1, 1));
    const auto print = std::make_shared<WatchedPrint>(*db, job, vlmeta::PrintTarget::printer("No such printer 7f3a"));
    EXPECT_FALSE(print->canPrint());
}

} // namespace
