// Encrypted PDFs on a print queue: nobody is there to type a password, so a document that
// needs one is refused, and so is one whose owner forbade printing; one that only keeps
// its owner's rights (opened without a password, printing allowed) prints as any other.

#include "printer/platform/pdf/PdfJob.h"

#include "CairoPdf.h"
#include "printer/rnddll/tests/DriverHarness.h"
#include "shared/foundation/tests/ChildRun.h"

#include "platform/emf/TextCollector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class EncryptedPdf : public rndtest::DriverHarness {
protected:
    void SetUp() override
    {
        installPrinter();
        openDevice();
        pdftest::writePdf(plain, {pdftest::A4}, [](cairo_t* cr, int) { pdftest::showText(cr, 72, 100, 24, "Invoice 7"); });
    }

    // `plain` encrypted by qpdf with AES-256 keys: the user and owner passwords, then the
    // restrictions.
    fs::path encrypt(const std::string& name, const std::string& userPassword, std::vector<std::string> restrictions)
    {
        const fs::path file = dir.path() / name;
        std::vector<std::string> argv{"/usr/bin/qpdf", "--encrypt", userPassword, "owner-secret", "256"};
        argv.insert(argv.end(), restrictions.begin(), restrictions.end());
        argv.insert(argv.end(), {"--", plain.string(), file.string()});
        testchild::ChildRun qpdf(argv, {}, dir.path());
        EXPECT_EQ(qpdf.wait(), 0) << qpdf.err();
        return file;
    }

    // The document's text as the driver wrote its pages.
    std::u32string printedText(const pdf::PdfJob& job)
    {
        EXPECT_TRUE(startDoc());
        for (int page = 1; page <= job.pageCount(); ++page)
            job.renderPage(page, driver(), device(), 600);
        EXPECT_TRUE(endDoc());
        std::u32string all;
        for (const std::string& page : pages())
            for (const auto& run : emf::collectText(emf::ByteView(page)).runs)
                all += run.text();
        return all;
    }

    const fs::path plain = dir.path() / "plain.pdf";
};

TEST_F(EncryptedPdf, OnlyADocumentThatOpensWithoutPasswordAndAllowsPrintingIsPrinted)
{
    struct Case {
        const char* file;
        std::string userPassword;
        std::vector<std::string> restrictions;
        std::optional<std::string> refusal;  // the reason named, or printed
    };
    const Case cases[] = {
        {"user-password.pdf", "letters", {}, "needs a password"},
        {"printing-forbidden.pdf", "", {"--print=none"}, "does not allow printing"},
        {"owner-password.pdf", "", {}, std::nullopt},
        {"low-resolution-printing.pdf", "", {"--print=low"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = encrypt(c.file, c.userPassword, c.restrictions);
        if (!c.refusal) {
            const pdf::PdfJob job(file);
            EXPECT_EQ(printedText(job), U"Invoice 7");
            continue;
        }
        try {
            pdf::PdfJob job(file);
            ADD_FAILURE() << "accepted";
        } catch (const pdf::PdfError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(file.string()), std::string::npos) << text;
            EXPECT_NE(text.find(*c.refusal), std::string::npos) << text;
        }
    }
}

} // namespace
