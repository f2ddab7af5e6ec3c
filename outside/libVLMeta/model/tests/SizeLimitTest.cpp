// One size limit at both ends: what the model lets a mailing grow to is what its
// serialised form may hold and the reader accepts.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using namespace vltest;

namespace {

constexpr std::size_t kLimit = CVLJob::MAX_ITEMS;

// A fresh capture: one letters document whose section 0 holds `pages` pages.
std::unique_ptr<CVLJob> capture(std::size_t pages)
{
    auto job = std::make_unique<CVLJob>("capture");
    auto doc = std::make_shared<CVLDocument>("capture");
    CVLSection* section = doc->getSection(0);
    job->addLettersDoc(doc);
    for (std::size_t i = 0; i < pages; ++i)
        section->addPage(CVLPage::create("p" + std::to_string(i)), false);
    return job;
}

// The refusal names the limit, so the capture library and the wizard can show it as it is.
void expectRefused(const std::function<void()>& grow)
{
    try {
        grow();
        ADD_FAILURE() << "the mailing grew past " << kLimit << " items";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("at most 100000 documents, letters and pages"), std::string::npos)
            << e.what();
    }
}

void expectReadable(const CVLJob& job)
{
    const SharedMemBuffer stored = job.serialize();
    EXPECT_NO_THROW(CVLJob(stored, nullptr, false));
}

} // namespace

TEST(MailingSizeLimit, GrowingPastTheLimitFailsAndLeavesTheMailingReadable)
{
    // 1 document + 99,999 pages: exactly the limit.
    const std::size_t fullCapture = kLimit - 1;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CVLJob>()> full;
        std::function<void(CVLJob&)> grow;
        std::function<std::size_t(CVLJob&)> size;  // what must stay as it was
    };
    const Case cases[] = {
        {"one page more in the capture", [&] { return capture(fullCapture); },
         [](CVLJob& job) { job.doc(0)->sect(0)->addPage(CVLPage::create("last"), false); },
         [](CVLJob& job) { return job.doc(0)->sect(0)->pages.size(); }},
        {"an attachment", [&] { return capture(fullCapture); },
         [](CVLJob& job) { job.addAttach(makeDoc("ATT", "attachment", {1})); },
         [](CVLJob& job) { return job.docCount(); }},
        {"a letters document", [&] { return capture(fullCapture - 1); },
         [](CVLJob& job) { job.addLettersDoc(makeDoc("MORE", "more", {1})); },
         [](CVLJob& job) { return job.docCount(); }},
        {"50,001 one-page letters",
         [] {
             auto job = std::make_unique<CVLJob>("letters");
             job->addLettersDoc(makeDoc("D", "letters", std::vector<int>(50001, 1)));
             return job;
         },
         [](CVLJob& job) {
             std::vector<std::unique_ptr<CVLLetter>> letters;
             for (std::size_t s = 0; s < 50001; ++s)
                 letters.push_back(makeLetter({s}, "Ann Smith\n1 High Street\nLeeds LS1 1AA"));
             job.setLetters(std::move(letters));
         },
         [](CVLJob& job) { return static_cast<std::size_t>(job.getLetterCount()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto job = c.full();
        const std::size_t before = c.size(*job);
        expectRefused([&] { c.grow(*job); });
        EXPECT_EQ(c.size(*job), before);
        expectReadable(*job);
    }
}

// Pages put straight into a section pass no check: serialize is the last line, and it
// refuses what the reader would refuse instead of storing a mailing nobody can read.
TEST(MailingSizeLimit, SerializeRefusesWhatTheReaderWouldRefuse)
{
    const auto job = capture(0);
    auto& pages = job->doc(0)->sect(0)->pages;
    for (std::size_t i = 0; i < kLimit; ++i)
        pages.push_back(CVLPage::create("p" + std::to_string(i)));
    expectRefused([&] { job->serialize(); });

    pages.pop_back();
    expectReadable(*job);
}
