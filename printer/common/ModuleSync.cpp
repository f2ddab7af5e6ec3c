/*
 * Lets the processes around one print job find each other and pass on a mailing id, through a
 * semaphore and a block of shared memory named after the printer and the job number. ModuleSync
 * builds the name and hands out a SyncObject that owns the opened semaphore. The announcing side
 * puts in one unit for the document-event side to take; the print processor puts in two, and the
 * waiting starter goes on once it sees two together. The id must be written before those two units
 * are released, because the starter may read it from then on. Clearing the memory's first unit
 * tells the writer that the id was fetched.
 */
#include "ModuleSync.h"

#include "LogFormat.h"
#include "PrinterLog.h"

#include "printer/platform/LastError.h"
#include "printer/platform/ObjectName.h"

#include <unistd.h>

#include <thread>

namespace vlprn {

namespace {

// Room for the two units that ExeStarterToPrnProc::signal releases in one call;
// waitForPrintProcessor could not tell the print processor from the announcing starter with fewer.
constexpr long SEMAPHORE_MAXIMUM = 2;
constexpr int GET_PACK_ID_LOOKS = 200;
constexpr std::size_t MAX_ACCEPTED_ID = 29;
// A unit that came back at once is the starter's own: give the document-event
// component time to take it instead of spinning.
constexpr auto OWN_UNIT_PAUSE = std::chrono::milliseconds(10);

// Swaps the namespace prefix and keeps the rest, so it can be applied again to a name that was
// already switched. A name with neither prefix comes back unchanged.
std::u16string withPrefix(std::u16string name, std::u16string_view prefix)
{
    if (name.starts_with(prn::GLOBAL_PREFIX))
        return std::u16string(prefix) + name.substr(prn::GLOBAL_PREFIX.size());
    if (name.starts_with(prn::LOCAL_PREFIX))
        return std::u16string(prefix) + name.substr(prn::LOCAL_PREFIX.size());
    return name;
}

} // namespace

bool SyncObject::setPackId(const std::u16string&, bool) { return false; }
std::optional<std::u16string> SyncObject::getPackId() { return std::nullopt; }
void SyncObject::waitForGetPackId() {}

// Takes the unit for good, unlike waitForPrintProcessor, which puts it back.
bool DocEventToExeStarter::wait(std::chrono::milliseconds timeout) { return semaphore_.wait(timeout); }

void DocEventToExeStarter::signal()
{
    if (!semaphore_.release(1))
        printerLog(u"DocEventToExeStarter signal failure, GLE:%u!", prn::getLastError());
}

ExeStarterToPrnProc::ExeStarterToPrnProc(prn::NamedSemaphore semaphore, std::u16string objectName)
    : semaphore_(std::move(semaphore)), memName_(std::move(objectName) + u".MEM")
{
}

// Only an object whose setPackId succeeded removes the name; a reader leaves it alone. Let
// waitForGetPackId finish first, or a slow reader no longer finds the memory.
ExeStarterToPrnProc::~ExeStarterToPrnProc()
{
    if (written_)
        prn::SharedMemory::remove(memName_);
}

void ExeStarterToPrnProc::signal()
{
    // With a maximum of 2, both units fit only while the count is 0, so the announced unit must
    // have been taken by then.
    if (!semaphore_.release(2))
        printerLog(u"ExeStarterToPrnProc signal failure, GLE:%u!", prn::getLastError());
}

bool ExeStarterToPrnProc::setPackId(const std::u16string& id, bool global)
{
    if (id.empty()) {
        printerLog(u"ExeStarterToPrnProc::setPackId NULL or empty packId passed!");
        return false;
    }
    if (!global)
        memName_ = withPrefix(memName_, prn::LOCAL_PREFIX);
    // An id of 2599 units is stored whole and one of 2600 is stored empty, so id and NUL together
    // stay within MAX_PACK_ID_UNITS. The size passed on is in bytes: 5 units need (5 + 1) * 2 =
    // 12.
    const std::u16string stored = id.size() < MAX_PACK_ID_UNITS ? id : std::u16string();
    auto memory = prn::SharedMemory::create(memName_, (stored.size() + 1) * 2);
    if (!memory) {
        printerLog(u"ExeStarterToPrnProc::setPackId CreateFileMapping failure, GLE:%u!", prn::getLastError());
        return false;
    }
    memory->write(stored + u'\0');
    written_ = std::move(memory);
    printerTrace(u"ExeStarterToPrnProc::setPackId szMemName:%s, packId:%s, len:%u", memName_, stored, stored.size());
    return true;
}

// The reader's getPackId sets the first unit to 0, which ends this loop. An id stored empty starts
// with 0 and so ends it at once. Otherwise it sleeps up to 200 times and gives up on the 201st
// look, which is 20 seconds at the default 100 ms.
void ExeStarterToPrnProc::waitForGetPackId(std::chrono::milliseconds poll)
{
    if (!written_)
        return;
    int times = 0;
    while (written_->firstUnit() != 0) {
        if (++times > GET_PACK_ID_LOOKS) {
            printerLog(u"ExeStarterToPrnProc::waitForGetPackId waited for 20sec and no response!");
            break;
        }
        std::this_thread::sleep_for(poll);
    }
    printerTrace(u"ExeStarterToPrnProc::waitForGetPackId times:%u", times);
}

std::optional<std::u16string> ExeStarterToPrnProc::getPackId()
{
    // The reader is not told which namespace the writer chose, so it tries the local name and then
    // the global one. memName_ keeps the name tried last.
    memName_ = withPrefix(memName_, prn::LOCAL_PREFIX);
    auto memory = prn::SharedMemory::open(memName_);
    if (!memory) {
        printerTrace(u"ExeStarterToPrnProc::getPackId OpenFileMapping failed first attempt memName:%s", memName_);
        memName_ = withPrefix(memName_, prn::GLOBAL_PREFIX);
        memory = prn::SharedMemory::open(memName_);
        if (!memory) {
            printerLog(u"ExeStarterToPrnProc::getPackId OpenFileMapping failure, memName:%s; GLE:%u!", memName_,
                       prn::getLastError());
            return std::nullopt;
        }
    }
    // Only the user's own processes and the spooler may hand this user a mailing.
    if (memory->owner() != ::geteuid() && memory->owner() != 0) {
        printerLog(u"ExeStarterToPrnProc::getPackId memory of another owner, memName:%s, owner:%u", memName_,
                   static_cast<unsigned>(memory->owner()));
        return std::nullopt;
    }
    // A leading '.' stands for an empty id, so an id such as ".a" is also read as empty.
    std::u16string id = memory->firstUnit() == u'.' ? std::u16string()
                                                     : memory->read(std::min(MAX_PACK_ID_UNITS, memory->sizeInUnits()));
    // Must come after the read: it overwrites the start of the id and lets the writer go on, and
    // the writer may then remove the memory's name.
    memory->clearFirstUnit();
    printerTrace(u"ExeStarterToPrnProc::getPackId packId:%s, len:%u", id, id.size());
    return id;
}

// Succeeds when two units are present at once. The wait takes one and the release puts it back,
// with `previous` holding what was left in between: a count of 1 gives 0 and another round, a
// count of 2 gives 1 and success. The count ends as it began, so the document-event side can still
// take its unit.
bool ExeStarterToPrnProc::waitForPrintProcessor(std::chrono::milliseconds timeout)
{
    for (;;) {
        if (!semaphore_.wait(timeout))
            return false;
        long previous = 0;
        if (!semaphore_.release(1, &previous)) {
            printerLog(u"waitForPrintProcessor failed to release semaphore! Wait terminated.");
            return false;
        }
        // The budget of 10000 rounds belongs to the object, so repeated calls share it, while
        // `timeout` applies to a single round.
        if (--roundsLeft_ < 0) {
            printerLog(u"waitForPrintProcessor waited too long for the DocEvent! Wait terminated.");
            return false;
        }
        printerTrace(u"waitForPrintProcessor previousCount:%u", previous);
        if (previous >= 1) {
            printerTrace(u"waitForPrintProcessor finished fine. previousCount:%u", previous);
            return true;
        }
        std::this_thread::sleep_for(OWN_UNIT_PAUSE);
    }
}

// Every side must pass the same printer name and job number to meet. Job 7 on "\\srv\Lobby" gives
// "Global\79655192-A414-BAF7567__srv_Lobby": backslashes after the prefix become '_', so the
// prefix's own stays the only one.
std::u16string ModuleSync::syncName(const std::u16string& printerName, std::uint32_t jobId)
{
    std::u16string name = formatLogMessage(u"Global\\79655192-A414-BAF%u567%s", std::array<LogArg, 2>{jobId, printerName});
    for (std::size_t i = prn::GLOBAL_PREFIX.size(); i < name.size(); ++i)
        if (name[i] == u'\\')
            name[i] = u'_';
    return name;
}

std::unique_ptr<SyncObject> ModuleSync::open(std::uint32_t jobId, int kind) const
{
    const std::u16string name = syncName(printerName_, jobId);
    printerTrace(u"ModuleSync::open %s", name);
    auto semaphore = prn::NamedSemaphore::open(name);
    if (!semaphore) {
        printerLog(u"ModuleSync::open failed, name:%s, GLE:%u", name, prn::getLastError());
        return nullptr;
    }
    // The kind is looked at only after the semaphore was opened; an unknown kind closes with the
    // same null result as a missing semaphore.
    if (kind == KIND_ANNOUNCE) {
        printerTrace(u"DocEventToExeStarter::DocEventToExeStarter hndle:%p", static_cast<const void*>(&*semaphore));
        return std::make_unique<DocEventToExeStarter>(std::move(*semaphore));
    }
    if (kind == KIND_WRITER || kind == KIND_WAIT) {
        printerTrace(u"ExeStarterToPrnProc::ExeStarterToPrnProc name:%s", name);
        return std::make_unique<ExeStarterToPrnProc>(std::move(*semaphore), name);
    }
    return nullptr;
}

std::unique_ptr<SyncObject> ModuleSync::create(std::uint32_t jobId, int kind) const
{
    if (kind == KIND_ANNOUNCE)
        return open(jobId, KIND_WAIT);
    const std::u16string name = syncName(printerName_, jobId);
    printerTrace(u"ModuleSync::create %s", name);
    auto semaphore = prn::NamedSemaphore::create(name, 0, SEMAPHORE_MAXIMUM);
    if (!semaphore) {
        printerLog(u"ModuleSync::create failed h:%p, name:%s, GLE:%u", static_cast<const void*>(nullptr), name,
                   prn::getLastError());
        return nullptr;
    }
    return std::make_unique<DocEventToExeStarter>(std::move(*semaphore));
}

bool ModuleSync::remove(std::uint32_t jobId) const { return prn::NamedSemaphore::remove(syncName(printerName_, jobId)); }

// The ranges are ASCII, so accented letters fail. Dots are refused only as the whole id: "a..b"
// passes.
bool isAcceptablePackId(std::u16string_view id)
{
    if (id.empty() || id.size() > MAX_ACCEPTED_ID || id == u"." || id == u".." || id.front() == u'-')
        return false;
    for (char16_t c : id) {
        bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'
                  || c == u'.' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace vlprn
