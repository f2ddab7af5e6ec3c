#pragma once
// What the tests of the complementary-documents lists share: the database server program
// behind a relay that counts and cuts requests, attachment and letterhead mailings stored
// in it, a letters mailing that carries some of them, and sheets over that mailing.

#include "preview/wizard/core/CWizSheetBase.h"
#include "preview/wizard/core/tests/WizardWorld.h"
#include "tests/support/capture/FrameRelay.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CVLDocument;
class CVLJob;

namespace complementtest {

inline constexpr std::int64_t Y2010 = 1262304000;

// A sheet for the pages: its end button, flags and finishes set by the test.
class TestSheet : public CWizSheetBase {
public:
    TestSheet(std::shared_ptr<CVLJob> job, int endButton, bool attachments, bool letterhead);
    int endButton() const override { return end_; }
    bool addAttachments() const override { return attachments_; }
    bool addLetterhead() const override { return letterhead_; }
    bool onFinish() override
    {
        ++finishes;
        return true;
    }
    int finishes = 0;

private:
    const int end_;
    const bool attachments_;
    const bool letterhead_;
};

struct Stored {
    std::string id;
    std::string title;
    std::int64_t time = 0;
    wiztest::Mailing mailing;
    // The document as another mailing carries it.
    std::shared_ptr<CVLDocument> document() const;
};

class World {
public:
    World();
    ~World();

    // A one-page attachment (101, "attach") or letterhead (105, "letterhead") mailing.
    Stored storeAttachment(const std::string& title, std::int64_t time);
    Stored storeLetterhead(const std::string& title, std::int64_t time);
    void erase(const std::string& id);

    capturetest::FrameRelay& relay() { return *relay_; }
    int fetches() const;
    wiztest::DBWorld& db() { return db_; }

private:
    Stored storeComplement(const std::string& title, std::int64_t time, int status, const char* folder);

    wiztest::DBWorld db_;
    std::unique_ptr<capturetest::FrameRelay> relay_;
};

// Two letters, one page each.
std::shared_ptr<CVLJob> letters();

} // namespace complementtest
