#pragma once

#include "preview/wizard/core/CVLWizAddr.h"
#include "preview/wizard/core/CWizSheetBase.h"

#include <memory>
#include <optional>

class WizSelectJobPage;
class WizShowExtrPage;

namespace Cfg {
class ExtractZone;
}

// The zone test ("Test Extraction Zone"): the user picks a stored mailing, marks the zone
// on its first letter page and sees what the zone extracts there. Every mailing the sheet
// is given is reset to a document preset whose only zone is a copy of the zone under test,
// so the mark lands in the mailing's copy; the opener takes the zone back from there.
class WizExtrZoneSheet : public CWizSheetBase {
    Q_OBJECT
public:
    static constexpr const char* TITLE = "Test Extraction Zone";

    // The address page on the tested zone: Next stores the mark into the preset's zone as
    // the wizard's address page does, then goes on to the results page.
    class WizAddrPage : public CVLWizAddr {
    public:
        int onWizardNext() override;
    };

    // With its three pages, in wizard mode; `zone` outlives the sheet.
    WizExtrZoneSheet(QWidget* parent, const Cfg::ExtractZone& zone);
    ~WizExtrZoneSheet() override;

    // The mailing to test on, or none: with one, it is initialised with the running App
    // part and reset to the tested zone alone.
    void setJob(std::shared_ptr<CVLJob> job);

    int endButton() const override;

    WizSelectJobPage& selectPage() const noexcept { return *select_; }
    WizAddrPage& addressPage() const noexcept { return *address_; }
    WizShowExtrPage& resultsPage() const noexcept { return *results_; }

    // Runs the test on a copy of the zone: the zone as the test left it after Finish,
    // nothing after Cancel.
    static std::optional<Cfg::ExtractZone> run(QWidget* parent, const Cfg::ExtractZone& zone);
    // Makes run the zone dialog's "Preview/Test...".
    static void install();

protected:
    void reject() override;

private:
    const Cfg::ExtractZone& zone_;
    WizSelectJobPage* select_;
    WizAddrPage* address_;
    WizShowExtrPage* results_;
};
