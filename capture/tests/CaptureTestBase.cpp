/*
 * Sets up a test's world and library, calls the exports with buffers like the printing side's and
 * turns their output into values a test can compare. start() has to come before create(), add(),
 * close() and stored(), which use the optionals without checking them.
 */
#include "capture/tests/CaptureTestBase.h"

#include "shared/foundation/Platform.h"

#include <cstdlib>
#include <random>

namespace capturetest {

bool CaptureTest::isChildRun()
{
    const char* value = std::getenv(CHILD_RUN_VARIABLE);
    return value && std::string(value) == "1";
}

void CaptureTest::start(WorldSetup setup)
{
    world_.emplace(std::move(setup));
    lib_.emplace();
    log_.emplace();
}

void CaptureTest::TearDown()
{
    // Reverse of start(): the library goes while the world it talks to still exists.
    log_.reset();
    lib_.reset();
    world_.reset();
}

CaptureTest::Created CaptureTest::create(const std::u16string& docName, const std::u16string& cfgId)
{
    Created created;
    // The filler shows whether the library wrote anything; after a failed create it is still there
    // and also fills id.
    created.buffer.assign(VL_PACKID_BUF_UNITS, u'#');
    created.result = lib_->createDoc(docName.c_str(), cfgId.c_str(), created.buffer.data());
    const std::u16string written(created.buffer.c_str());
    created.temporary = !written.empty() && written.front() == u'_';
    created.id = Platform::utf162utf8(created.temporary ? written.substr(1) : written);
    return created;
}

int CaptureTest::add(const std::string& page)
{
    std::u16string buffer(VL_PACKID_BUF_UNITS, u'\0');
    return lib_->addPage(buffer.data(), page.data(), static_cast<unsigned>(page.size()));
}

int CaptureTest::close(int pageCount, const std::vector<unsigned>& shared)
{
    std::u16string buffer(VL_PACKID_BUF_UNITS, u'\0');
    return lib_->closeDoc(buffer.data(), pageCount, shared.empty() ? nullptr : shared.data());
}

std::string CaptureTest::pageBytes(int n)
{
    // Seeding with n makes a later call return the same bytes to compare with. Page 1 has 2100
    // bytes, every fifth random and the rest b.
    std::mt19937 random(static_cast<unsigned>(n));
    std::string bytes(2000 + 100 * static_cast<std::size_t>(n), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i % 5 == 0) ? static_cast<char>(random()) : static_cast<char>('a' + n);
    return bytes;
}

std::optional<Ipc::PackInfo> CaptureTest::stored(const Created& created) const
{
    return world_->packInfo(created.db(), created.id);
}

} // namespace capturetest
