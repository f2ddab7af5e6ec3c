/*
 * Builds the fixtures of the wizard's tests from the page up: address lines become drawing
 * records, the records a metafile, and its compressed bytes the stored pages of a mailing. A
 * mailing can then feed a wizard window, once loadPages() has unpacked its pages into the job, or
 * be written to the database server that DBWorld runs. Writing goes through the shared Proxies, so
 * connectProxies() has to come before either store(), while the two readers open connections of
 * their own. A window that isn't shown, a server that doesn't listen or a failed command in the
 * page-skipping store() throws std::runtime_error.
 */
#include "preview/wizard/core/tests/WizardWorld.h"

#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/PropertyPage.h"
#include "preview/wizard/core/CVLWizAddr.h"
#include "preview/wizard/core/CVLWizard.h"
#include "preview/wizard/core/WizPageIds.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/tools/emfgen/EmfGen.h"
#include "tools/vldemo/Mailings.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace wiztest {

namespace {

// Escapes the quote and the backslash and nothing else. A line break or another control character
// passes through unchanged and would make the JSON invalid, so the lines given here must not
// contain any.
std::string jsonText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::vector<std::string> address(std::size_t index)
{
    // From index 1 on, the numbers follow the index: 1 gives "Customer 2" and "3 High Road", so
    // the letters of a mailing can be told apart.
    if (index == 0)
        return {"Anna Lee", "1 Main Street", "Leeds LS1 1AA"};
    return {"Customer " + std::to_string(index + 1), std::to_string(index + 2) + " High Road", "York YO1 7HH"};
}

SharedMemBuffer letterPage(const std::vector<std::string>& lines)
{
    // Baseline-aligned text in the default A4 page at 300 dpi: 45 mm is 531 pixels.
    std::string records = R"({"op":"align","mode":24},{"op":"font","height":-50,"face":"DejaVu Sans"})";
    // 62 mm at 300 dpi is 732 pixels, and the first baseline lies 45 pixels below that. Three
    // lines land at 777, 837 and 897, well above the body at 1500.
    int y = 777;
    for (const std::string& line : lines) {
        // Each added record brings its own leading comma, so the array stays valid JSON even when
        // there are no lines.
        records += R"(,{"op":"text","x":531,"y":)" + std::to_string(y) + R"(,"text":")" + jsonText(line) + "\"}";
        y += 60;
    }
    records += R"(,{"op":"font","height":-42,"face":"DejaVu Sans"})";
    records += R"(,{"op":"text","x":300,"y":1500,"text":"Dear customer, your order has been sent."})";
    records += R"(,{"op":"text","x":300,"y":1560,"text":"Kind regards"})";
    const std::string bytes = emfPage("{\"records\":[" + records + "]}");
    return PageSaverI::zipDbData(bytes.data(), bytes.size());
}

std::string emfPage(const std::string& description)
{
    // The page takes a detour through a file because writePage() wants a path. The bytes are read
    // into the return value while temp still exists.
    testfs::TempDir temp;
    const auto file = temp.path() / "page.emf";
    emfgen::writePage(description, file.string());
    return testchild::readFile(file);
}

SharedMemBuffer loadedForm(const SharedMemBuffer& stored) { return PageLoaderI::unzipDbData(stored); }

Mailing lettersMailing(std::size_t pages, std::size_t zones)
{
    Mailing mailing;
    mailing.job = std::make_shared<CVLJob>("Wizard letters");
    auto doc = std::make_shared<CVLDocument>("letters.pdf");
    CVLSection* section = doc->getSection(0);
    for (std::size_t p = 0; p < pages; ++p) {
        // Page names count from 1 and addresses from 0, so the first page is number 1 with
        // address(0). Page objects and stored bytes are added in the same pass, which lets
        // loadPages() pair them by index.
        section->addPage(CVLPage::create(vlmeta::pageDataName(static_cast<std::uint32_t>(p + 1))), false);
        mailing.pages.push_back(letterPage(address(p)));
    }
    mailing.job->addLettersDoc(std::move(doc));
    auto list = std::make_shared<Cfg::ExtractZones>();
    list->emplace_back(Cfg::ExtractZone::DEF_ZONE_NAME, Cfg::ExtractZone::Fields{Cfg::ExtractField::DefPostal()});
    // The default zone is added in any case, so 0 and 1 both give one zone; 3 gives it plus "Zone
    // 2" and "Zone 3", which have no fields.
    for (std::size_t z = 2; z <= zones; ++z)
        list->emplace_back("Zone " + std::to_string(z), Cfg::ExtractZone::Fields{});
    mailing.job->extractPreset() = Cfg::ExtractPreset(false, false, false, list);
    return mailing;
}

void loadPages(const Mailing& mailing)
{
    CVLSection* section = mailing.job->doc(0)->sect(0);
    for (std::size_t i = 0; i < mailing.pages.size(); ++i)
        section->pages[i]->setData(loadedForm(mailing.pages[i]));
}

// Defaulted here and not in the header, where CVLWizard is only declared: unique_ptr needs the
// complete type to delete it.
AddressSheet::AddressSheet() = default;
AddressSheet::AddressSheet(AddressSheet&&) noexcept = default;
AddressSheet& AddressSheet::operator=(AddressSheet&&) noexcept = default;
AddressSheet::~AddressSheet() = default;

QWidget* AddressSheet::picture() const { return page->findChild<QWidget*>(QString::number(CVLWizAddr::PICTURE_ID)); }

AddressSheet showAddressSheet(const std::shared_ptr<CVLJob>& job, int pictureWidth, int pictureHeight, int x, int y,
                              int width, int height)
{
    AddressSheet sheet;
    sheet.wizard = std::make_unique<CVLWizard>(nullptr, job);
    // The start page goes in first, which puts the address page at index 1, the one activated
    // below.
    sheet.wizard->addPage(std::make_unique<qtmfc::PropertyPage>(wizpage::START, QStringLiteral("Welcome")));
    // The wizard owns the page, so this plain pointer is good only as long as sheet.wizard lives.
    sheet.page = static_cast<CVLWizAddr*>(sheet.wizard->addPage(std::make_unique<CVLWizAddr>()));
    sheet.wizard->setWizardMode(true);
    // A width of 0 means no geometry was asked for; x, y and height are then ignored.
    if (width > 0)
        sheet.wizard->setGeometry(x, y, width, height);
    sheet.wizard->show();
    if (!QTest::qWaitForWindowExposed(sheet.wizard.get()))
        throw std::runtime_error("the wizard's window was not shown");
    // Sized while the start page is still active, so the address page opens with its picture
    // already at the wanted size.
    if (pictureWidth > 0)
        sheet.picture()->setFixedSize(pictureWidth, pictureHeight);
    sheet.wizard->setActivePage(1);
    // repaint() paints before it returns, where update() would only queue the painting.
    sheet.picture()->repaint();
    return sheet;
}

DBWorld::DBWorld()
{
    testdb::DBServerProcess::writeConfig(temp_.path());
    restart();
}

// This body runs before the members go, so Proxies are reset while the server object still exists.
// server_ is then destroyed before temp_, the folder it works in.
DBWorld::~DBWorld() { Proxies::inst().reset(false); }

void DBWorld::connectProxies()
{
    const std::string app = R"({"m": 0, "db_name": ")" + std::string(DB_NAME) + R"(", "db_host": "127.0.0.1:)" + port() + "\"}";
    Proxies::inst().setDBConnection(Cfg::App(json::strToObject(app), false), nullptr);
}

void DBWorld::store(const Mailing& mailing) { vldemo::storeMailing(Proxies::inst().dbProxy(), *mailing.job, mailing.pages); }

void DBWorld::store(const Mailing& mailing, std::size_t skipped)
{
    auto exchange = std::make_shared<testdb::DBExchange>();
    Ipc::SvcProxy& db = Proxies::inst().dbProxy();
    // run() returns the failure text, empty on success. The first failure throws and leaves in
    // place what was stored before it.
    const auto check = [&](std::shared_ptr<Ipc::CmdI> cmd) {
        if (const std::string failure = exchange->run(db, std::move(cmd)); !failure.empty())
            throw std::runtime_error("storing the mailing failed: " + failure);
    };
    check(std::make_shared<Ipc::DB::SavePack>(exchange, mailing.job->fullPackInf(), mailing.job->serialize()));
    const auto keys = vldemo::pageKeys(*mailing.job);
    // keys[i] belongs to pages[i]. A skipped index past the last page leaves nothing out.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (i != skipped)
            check(std::make_shared<Ipc::DB::SetData>(exchange, keys[i].first, keys[i].second, mailing.pages[i]));
}

// SIGKILL can't be caught, so the server gets no chance to shut down in order. server_ keeps its
// object, and log() can still be called.
void DBWorld::kill()
{
    ::kill(server_->pid(), SIGKILL);
    server_->reap();
}

void DBWorld::restart()
{
    // The old process object has to go before a new one starts in the same folder. On the call
    // from the constructor there is none, and this does nothing.
    server_.reset();
    server_.emplace(temp_.path());
    if (!server_->listening())
        throw std::runtime_error("the database server did not start: " + server_->log());
}

std::optional<SharedMemBuffer> DBWorld::pageData(const std::string& docId, const std::string& name)
{
    auto proxy = testdb::dbProxy(port(), DB_NAME, Ipc::DB::Connect::EXISTING);
    auto exchange = std::make_shared<testdb::DBExchange>();
    auto get = std::make_shared<Ipc::DB::GetData>(exchange, docId, name);
    // A failed command and empty data both come back as no value, so a caller can't tell them
    // apart.
    if (!exchange->run(*proxy, get).empty() || get->resp().size() == 0)
        return std::nullopt;
    return SharedMemBuffer::copyOf(get->resp().data(), static_cast<std::size_t>(get->resp().size()));
}

std::optional<std::pair<long, std::string>> DBWorld::record(const std::string& id)
{
    auto proxy = testdb::dbProxy(port(), DB_NAME, Ipc::DB::Connect::EXISTING);
    const vldemo::StoredMailing stored = vldemo::readMailing(*proxy, id);
    if (!stored.found)
        return std::nullopt;
    return std::make_pair(stored.status, stored.folder);
}

} // namespace wiztest
