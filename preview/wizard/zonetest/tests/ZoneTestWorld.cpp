/*
 * Sets up a database server, fills it with mailings whose letter page is described here as JSON,
 * and drives the zone test sheet over them. A test connects first, then seeds, then shows the
 * sheet, since the connection set in Proxies is what seeding and erasing go through. The world
 * owns the server, the relay, the zone and the sheet, while the free functions act on the sheet's
 * pages by finding controls under their numeric ids. Waiting functions report failure as false,
 * and the set-up steps throw.
 */
#include "preview/wizard/zonetest/tests/ZoneTestWorld.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/PropertySheet.h"
#include "preview/wizard/zonetest/SelectJobListModel.h"
#include "preview/wizard/zonetest/WizSelectJobPage.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/ExtractField.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "shared/foundation/JsonStream.h"
#include "tools/vldemo/Mailings.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <stdexcept>

namespace zonetesttest {

namespace {

void connectTo(const std::string& port)
{
    const std::string app =
        R"({"m": 0, "db_name": ")" + std::string(wiztest::DBWorld::DB_NAME) + R"(", "db_host": "127.0.0.1:)" + port + "\"}";
    Proxies::inst().setDBConnection(Cfg::App(json::strToObject(app), false), nullptr);
}

// Reads the model and not the view, so rows scrolled out of sight are included. An empty list
// gives no texts.
QStringList column(const WizSelectJobPage& page, int column)
{
    QStringList texts;
    const SelectJobListModel& model = page.listModel();
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.data(model.index(row, column)).toString();
    return texts;
}

} // namespace

// The box grows with the address: its bottom is 720 + 60 per line, while baselines start at 777
// and step by 60. Two lines give a bottom of 840 and a last baseline of 837, so the box closes
// just under the text. Change both steps together.
std::string letterPageDescription(const std::vector<std::string>& lines)
{
    // Baseline-aligned text on the default A4 device at 300 dpi: 45 mm is 531 pixels.
    std::string records = R"({"op":"pen","width":3,"color":0},{"op":"rectangle","box":[500,700,1300,)" +
                          std::to_string(720 + 60 * static_cast<int>(lines.size())) + "]}";
    records += R"(,{"op":"align","mode":24},{"op":"font","height":-50,"face":"DejaVu Sans"})";
    int y = 777;
    for (const std::string& line : lines) {
        // The line goes into the JSON unescaped, so it must not contain a quote or a backslash.
        records += R"(,{"op":"text","x":531,"y":)" + std::to_string(y) + R"(,"text":")" + line + "\"}";
        y += 60;
    }
    records += R"(,{"op":"font","height":-42,"face":"DejaVu Sans"})";
    // At 300 dpi, y 1500 is 127 mm down the page, well below the address box.
    records += R"(,{"op":"text","x":300,"y":1500,"text":"Dear customer, your order has been sent."})";
    return "{\"records\":[" + records + "]}";
}

vldemo::MailingSpec mailing(const std::string& title, const std::string& folder, long status, std::int64_t time,
                            bool withPage)
{
    vldemo::MailingSpec spec;
    spec.title = title;
    spec.folder = folder;
    spec.status = status;
    spec.time = time;
    if (withPage)
        spec.letters.push_back(vldemo::LetterSpec{"", {letterPageDescription()}});
    return spec;
}

Cfg::ExtractZone addressZone()
{
    return Cfg::ExtractZone(Cfg::ExtractZone::DEF_ZONE_NAME, Cfg::ExtractZone::Fields{Cfg::ExtractField::DefPostal()});
}

// Compares zones as far as serialize() writes them; a difference it leaves out would not show.
std::string zoneJson(const Cfg::ExtractZone& zone)
{
    std::string text;
    json::appendCompact(text, zone.serialize());
    return text;
}

// app_ is declared before prompts_, so it is already constructed when install() runs.
ZoneTestWorld::ZoneTestWorld() : prompts_(vltest::ScriptedPrompts::install()) {}

ZoneTestWorld::~ZoneTestWorld() { closeSheet(); }

void ZoneTestWorld::connect() { connectTo(db_.port()); }

// The relay forwards to the server's port and Proxies is pointed at the relay's own. A second call
// destroys the former relay, so a reference returned earlier is then no longer valid.
capturetest::FrameRelay& ZoneTestWorld::connectThroughRelay()
{
    relay_ = std::make_unique<capturetest::FrameRelay>(static_cast<std::uint16_t>(std::stoi(db_.port())));
    connectTo(std::to_string(relay_->port()));
    return *relay_;
}

std::vector<std::string> ZoneTestWorld::seed(const std::vector<vldemo::MailingSpec>& specs)
{
    return vldemo::seedMailings(Proxies::inst().dbProxy(), specs, "u=ann");
}

// Writes through the server's world and not through Proxies. An empty string still counts as
// stored data, of zero bytes; nullopt alone takes the first branch. Replacing the front page
// relies on mailing() adding a page by default.
std::string ZoneTestWorld::seedWithPageData(const std::string& title, const std::optional<std::string>& stored)
{
    vldemo::BuiltMailing built = vldemo::buildMailing(mailing(title, "new", 100, 1700000000), "u=ann");
    wiztest::Mailing held{std::shared_ptr<CVLJob>(std::move(built.job)), std::move(built.pages)};
    if (!stored) {
        db_.store(held, 0);
        return held.job->id;
    }
    held.pages.front() = SharedMemBuffer::copyOf(stored->data(), stored->size());
    db_.store(held);
    return held.job->id;
}

void ZoneTestWorld::erase(const std::string& id)
{
    auto exchange = std::make_shared<testdb::DBExchange>();
    // run() returns the failure as text, empty on success. Throwing stops the test here instead of
    // at a later check on a mailing that is still stored.
    if (const std::string failure = exchange->run(Proxies::inst().dbProxy(), std::make_shared<Ipc::DB::ErasePack>(exchange, id));
        !failure.empty())
        throw std::runtime_error("erasing the mailing failed: " + failure);
}

WizExtrZoneSheet& ZoneTestWorld::showSheet(const Cfg::ExtractZone& zone)
{
    // The old sheet must go first, since replacing zone_ would destroy the zone it was built on.
    closeSheet();
    zone_ = std::make_unique<Cfg::ExtractZone>(zone);
    sheet_ = std::make_unique<WizExtrZoneSheet>(nullptr, *zone_);
    sheet_->setGeometry(60, 60, 560, 700);
    sheet_->show();
    if (!QTest::qWaitForWindowExposed(sheet_.get()))
        throw std::runtime_error("the zone test sheet was not shown");
    return *sheet_;
}

void ZoneTestWorld::closeSheet()
{
    // The sheet was built on *zone_, so it is destroyed before the zone.
    sheet_.reset();
    zone_.reset();
}

QStringList shownTitles(const WizSelectJobPage& page) { return column(page, SelectJobListModel::TITLE); }

QStringList shownReceived(const WizSelectJobPage& page) { return column(page, SelectJobListModel::RECEIVED); }

bool waitLoaded(const WizSelectJobPage& page)
{
    return vltest::waitUntil([&] { return !page.loading(); });
}

// The index names one cell; the Rows flag widens the selection to the whole row, and
// ClearAndSelect drops the former one.
void selectRow(WizSelectJobPage& page, int row)
{
    auto* list = page.findChild<QTreeView*>(QString::number(WizSelectJobPage::LIST_ID));
    if (row < 0)
        list->selectionModel()->clearSelection();
    else
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void chooseEntry(WizSelectJobPage& page, int entry)
{
    page.findChild<QComboBox*>(QString::number(WizSelectJobPage::FOLDERS_ID))->setCurrentIndex(entry);
}

void clickButton(WizExtrZoneSheet& sheet, int id)
{
    QTest::mouseClick(sheet.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton);
}

// A4 is 21000 units of 0.01 mm wide, and the same scale serves both axes. With a page area 420
// pixels wide, a unit is 0.02 pixel, so (5000, 6400) becomes (100, 128). Fractions are cut off.
QPoint pixelOf(const CVLWizAddr& page, int x, int y)
{
    const double perUnit = page.pageArea().right / 21000.0;
    return {static_cast<int>(x * perUnit), static_cast<int>(y * perUnit)};
}

// Goes as far as the drawn address page and leaves the click on the address to the caller. It
// waits for the scale as well as the page, because pixelOf() is of no use before the picture is
// drawn.
bool pickAndMark(WizExtrZoneSheet& sheet, int row)
{
    WizSelectJobPage& select = sheet.selectPage();
    if (!waitLoaded(select))
        return false;
    selectRow(select, row);
    clickButton(sheet, qtmfc::PropertySheet::ID_WIZNEXT);
    return vltest::waitUntil([&] {
        return sheet.activePage() == &sheet.addressPage() && sheet.addressPage().scale() > 0;
    });
}

} // namespace zonetesttest
