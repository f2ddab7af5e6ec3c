#pragma once
// What the zone test's tests share: a database server program with mailings of chosen
// folders, statuses and times whose letter page (drawn by emfgen, an EMF writer that is
// not ours) holds "Anna Lee" over "1 Main Street" in a box at the zone's default point,
// optionally behind a relay that cuts a chosen command; and the sheet on screen.

#include "preview/qtmfc/AppBase.h"
#include "preview/wizard/core/tests/WizardWorld.h"
#include "preview/wizard/zonetest/WizExtrZoneSheet.h"
#include "servicelib/cfg/ExtractZone.h"
#include "tests/support/capture/FrameRelay.h"
#include "tools/vldemo/SeedMailings.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vltest {
class ScriptedPrompts;
}
class QWidget;

namespace zonetesttest {

// Where the address is, in 0.01 mm from the page's top left: a point on "Anna Lee", and
// a box of empty paper well above the letter's text.
inline constexpr int ADDRESS_X = 5000;
inline constexpr int ADDRESS_Y = 6400;
// How far a mark made by a click may lie from the point clicked: a pixel of the picture
// is a few tenths of a millimetre.
inline constexpr int MARK_TOLERANCE = 100;

// The emfgen description of the letter page: the address lines at 45 mm from the left
// with their first baseline at 65.8 mm, in a drawn box, and a body further down.
std::string letterPageDescription(const std::vector<std::string>& lines = {"Anna Lee", "1 Main Street"});

// A mailing of one letter on that page; without a page when `withPage` is false.
vldemo::MailingSpec mailing(const std::string& title, const std::string& folder, long status, std::int64_t time,
                            bool withPage = true);

// The tested zone: the default address zone with its postal field.
Cfg::ExtractZone addressZone();
// The zone as its JSON text (to compare zones).
std::string zoneJson(const Cfg::ExtractZone& zone);

class ZoneTestWorld {
public:
    ZoneTestWorld();
    ~ZoneTestWorld();

    // Proxies' connections go to the server, or through a relay in front of it.
    void connect();
    capturetest::FrameRelay& connectThroughRelay();
    // Stores the mailings; their ids in order.
    std::vector<std::string> seed(const std::vector<vldemo::MailingSpec>& specs);
    // Stores one mailing whose page holds the given bytes as stored data (or none).
    std::string seedWithPageData(const std::string& title, const std::optional<std::string>& stored);
    void erase(const std::string& id);
    std::string serverLog() const { return db_.log(); }

    // The sheet on screen (not modal) on a copy of the zone; its first page is loading.
    WizExtrZoneSheet& showSheet(const Cfg::ExtractZone& zone = addressZone());
    void closeSheet();
    WizExtrZoneSheet* sheet() const { return sheet_.get(); }
    vltest::ScriptedPrompts& prompts() { return *prompts_; }

private:
    qtmfc::AppBase app_;
    vltest::ScriptedPrompts* prompts_;
    // Goes after the server's world, which lets Proxies' connections go first.
    std::unique_ptr<capturetest::FrameRelay> relay_;
    wiztest::DBWorld db_;
    std::unique_ptr<Cfg::ExtractZone> zone_;
    std::unique_ptr<WizExtrZoneSheet> sheet_;
};

// The titles and Received texts the list shows, row by row.
QStringList shownTitles(const WizSelectJobPage& page);
QStringList shownReceived(const WizSelectJobPage& page);
// Waits until the page's load has ended.
bool waitLoaded(const WizSelectJobPage& page);
// Selects the row of the list (none for -1).
void selectRow(WizSelectJobPage& page, int row);
// Chooses the entry of the folder list (1537).
void chooseEntry(WizSelectJobPage& page, int entry);
// Clicks the sheet's wizard button (an ID_WIZ* id).
void clickButton(WizExtrZoneSheet& sheet, int id);
// The address page's picture pixel of a point in 0.01 mm (after it was drawn).
QPoint pixelOf(const CVLWizAddr& page, int x, int y);
// Picks row `row` of the shown list, presses Next and waits for the address page drawn.
bool pickAndMark(WizExtrZoneSheet& sheet, int row);

} // namespace zonetesttest
