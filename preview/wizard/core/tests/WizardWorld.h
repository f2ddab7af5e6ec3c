#pragma once
// What the wizard's tests share: letter pages written by emfgen (an EMF writer that is
// not ours) with an address where the address zone looks, mailings of them, and a
// database server program on a loopback port to which Proxies' connections point.

#include "shared/foundation/SharedMemBuffer.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CVLJob;
class CVLWizard;
class CVLWizAddr;
class QWidget;

namespace wiztest {

// The address of letter `index`: three lines, the first "Anna Lee" and the second
// "1 Main Street" for letter 0.
std::vector<std::string> address(std::size_t index);

// The page metafile emfgen writes for the description.
std::string emfPage(const std::string& description);

// A stored letter page (compressed as the database holds it) with the address at 45 mm /
// 62 mm and a body further down.
SharedMemBuffer letterPage(const std::vector<std::string>& address);

// The page as a page object holds it once loaded.
SharedMemBuffer loadedForm(const SharedMemBuffer& stored);

struct Mailing {
    std::shared_ptr<CVLJob> job;
    std::vector<SharedMemBuffer> pages;  // stored form, in page order
};

// One letters document of `pages` pages, one letter each, with `zones` extraction zones
// ("_Address" first, reading the address; the others "Zone 2", ...).
Mailing lettersMailing(std::size_t pages, std::size_t zones = 1);
// Puts the pages' data into the mailing's page objects.
void loadPages(const Mailing& mailing);

// A wizard with a start page and the address page over the mailing, shown (at
// `geometry` when given) and on the address page, its picture of `pictureSize` when given
// and painted once.
struct AddressSheet {
    AddressSheet();
    AddressSheet(AddressSheet&&) noexcept;
    AddressSheet& operator=(AddressSheet&&) noexcept;
    ~AddressSheet();
    std::unique_ptr<CVLWizard> wizard;
    CVLWizAddr* page = nullptr;
    QWidget* picture() const;
};
AddressSheet showAddressSheet(const std::shared_ptr<CVLJob>& job, int pictureWidth = 0, int pictureHeight = 0,
                              int x = 0, int y = 0, int width = 0, int height = 0);

// The database server program in a folder of its own; restart() brings it back on the
// same data after kill().
class DBWorld {
public:
    static constexpr const char* DB_NAME = "ann";

    DBWorld();
    ~DBWorld();

    const std::string& port() const { return server_->port(); }
    std::string log() const { return server_->log(); }
    // Proxies' connections go to the server (the App part names it).
    void connectProxies();
    // Stores the mailing's record and pages through Proxies' mailing connection.
    void store(const Mailing& mailing);
    // The same without the page at `skipped`.
    void store(const Mailing& mailing, std::size_t skipped);
    void kill();
    void restart();

    // What the server holds (through a connection of its own).
    std::optional<SharedMemBuffer> pageData(const std::string& docId, const std::string& name);
    // (status, folder) of the stored record, none when there is none.
    std::optional<std::pair<long, std::string>> record(const std::string& id);

private:
    testfs::TempDir temp_;
    std::optional<testdb::DBServerProcess> server_;
};

} // namespace wiztest
