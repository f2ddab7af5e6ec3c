/*
 * Runs both ends of the database protocol inside one test process and records what passes through
 * them. DBServer starts a stub that turns each incoming tag into an empty command through
 * makeReceiver; ServerProc lets the test's serve function fill in the answer and hands the command
 * back to the stub. On the other side ClientProc notes which visit each reply reached. Both
 * processors collect error texts under a mutex and signal every change, so a test can wait for a
 * count or a command before it checks anything. The pattern functions provide payloads that either
 * side can verify from the length alone.
 */
#include "outside/libVLDB/tests/DBTestSupport.h"

#include "shared/ipc/PingPong.h"

namespace vldbtest {

// Chooses the class by the tag; its content is read from the request later. A ping is the one
// command made without a processor. An unknown tag gives null.
std::shared_ptr<Ipc::CmdI> makeReceiver(std::uint8_t tag, const std::shared_ptr<Ipc::CmdProcessorI>& p)
{
    using namespace Ipc::DB;
    switch (tag) {
    case Ipc::wire::PING_TAG: return std::make_shared<Ipc::PingPong>();
    case Connect::TAG: return std::make_shared<Connect>(p);
    case GetCfgPart::TAG: return std::make_shared<GetCfgPart>(p);
    case SetCfgPart::TAG: return std::make_shared<SetCfgPart>(p);
    case CfgIds::TAG: return std::make_shared<CfgIds>(p);
    case GetData::TAG: return std::make_shared<GetData>(p);
    case SetData::TAG: return std::make_shared<SetData>(p);
    case GetPackInfos::TAG: return std::make_shared<GetPackInfos>(p);
    case GetPackInfo::TAG: return std::make_shared<GetPackInfo>(p);
    case UpdatePackInfo::TAG: return std::make_shared<UpdatePackInfo>(p);
    case SavePack::TAG: return std::make_shared<SavePack>(p);
    case ChangeDocId::TAG: return std::make_shared<ChangeDocId>(p);
    case GetPack::TAG: return std::make_shared<GetPack>(p);
    case ErasePack::TAG: return std::make_shared<ErasePack>(p);
    case Backup::TAG: return std::make_shared<Backup>(p);
    case Restore::TAG: return std::make_shared<Restore>(p);
    case Cleanup::TAG: return std::make_shared<Cleanup>(p);
    case DBNames::TAG: return std::make_shared<DBNames>(p);
    case MoveDocToDB::TAG: return std::make_shared<MoveDocToDB>(p);
    case DBInfo::TAG: return std::make_shared<DBInfo>(p);
    case Monitor::TAG: return std::make_shared<Monitor>(p);
    default: return nullptr;
    }
}

// Destroying a std::thread that has not been joined ends the program, so the threads are joined
// before the members go.
ServerProc::~ServerProc() { joinAll(); }

void ServerProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    // Without a serve function the command goes back as it came, which is enough for tests that
    // look only at transfer errors.
    if (serve)
        serve(*cmd);
    // Reports the command as answered, so serve must have set the response by now.
    stub->onRespReady(cmd);
}

bool ServerProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(text);
    }
    changed();
    return false;
}

void ServerProc::spawn(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.emplace_back(std::move(work));
}

// The list is swapped out under the lock but joined without it: a running thread may need the
// mutex itself, for example to report an error, and would otherwise block the join for good. A
// second call finds an empty list and does nothing, so both DBServer's and ServerProc's
// destructors can call it.
void ServerProc::joinAll()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        t.join();
}

std::vector<std::string> ServerProc::errors()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

bool ServerProc::waitForErrors(std::size_t count)
{
    // Nothing here empties errors_, so count is the total since the start and not the number of
    // new errors.
    return waitUntil([this, count] { return errors_.size() >= count; });
}

void ClientProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    // seen() takes the shared pointer from here.
    current_ = cmd;  // the proxy's single IO thread dispatches one at a time
    try {
        cmd->accept(*this);
    } catch (...) {
        // Resetting before the exception goes on keeps a failed command from being held, or
        // recorded with a later visit.
        current_.reset();
        throw;
    }
    current_.reset();
}

void ClientProc::seen(const char* visit, Ipc::CmdI& cmd)
{
    // onVisit runs before the entry is added, so a visit that throws is not recorded as seen. It
    // also runs without the mutex.
    if (onVisit)
        onVisit(cmd);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({current_ ? current_ : cmd.shared_from_this(), visit});
    }
    changed();
}

bool ClientProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(text);
    }
    changed();
    return false;
}

std::vector<ClientProc::Seen> ClientProc::seenList()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

std::vector<std::string> ClientProc::errors()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
}

bool ClientProc::waitForDispatch(const Ipc::CmdI* cmd)
{
    return waitUntil([this, cmd] {
        // Commands are compared by address. The entries hold shared pointers, so a listed address
        // cannot be reused by a new command.
        for (const Seen& s : seen_)
            if (s.cmd.get() == cmd)
                return true;
        return false;
    });
}

bool ClientProc::waitForErrors(std::size_t count)
{
    return waitUntil([this, count] { return errors_.size() >= count; });
}

// Drops the references to commands and the visit hook; the collected errors stay.
void ClientProc::forget()
{
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
    onVisit = nullptr;
}

DBServer::DBServer()
{
    // The factory holds the processor weakly, so the stub does not keep it alive; once it is gone,
    // the factory returns null.
    std::weak_ptr<ServerProc> weak = processor;
    stub = std::make_unique<Ipc::SvcStub>(
        0, true,
        [weak](std::uint8_t tag) -> std::shared_ptr<Ipc::CmdI> {
            auto p = weak.lock();
            return p ? makeReceiver(tag, p) : nullptr;
        },
        600);
    // Has to be set before start(), because dispatch uses this pointer as soon as a request comes
    // in.
    processor->stub = stub.get();
    stub->start();
}

DBServer::~DBServer()
{
    // Streams still being written need the stub; their threads end first.
    processor->joinAll();
    stub.reset();
}

std::unique_ptr<Ipc::SvcProxy> DBServer::proxy(Ipc::Timeouts timeouts) const
{
    return std::make_unique<Ipc::SvcProxy>(Ipc::HostPort("127.0.0.1", std::to_string(port())), timeouts);
}

// Byte i is i * 7 + 3, cut to 8 bits: 3, 10, 17 and so on, 255 at i 36 and 6 at i 37. Neighbouring
// bytes differ, so shifted data is noticed.
SharedMemBuffer patternBytes(std::uint64_t n)
{
    SharedMemBuffer buffer = SharedMemBuffer::allocate(n);
    for (std::uint64_t i = 0; i < n; ++i)
        buffer.data()[i] = static_cast<unsigned char>(i * 7 + 3);
    return buffer;
}

bool samePattern(const unsigned char* data, std::uint64_t size, std::uint64_t n)
{
    // Checked first so that the loop stays within the data; for n 0 the pointer is not read at
    // all.
    if (size != n)
        return false;
    for (std::uint64_t i = 0; i < n; ++i)
        if (data[i] != static_cast<unsigned char>(i * 7 + 3))
            return false;
    return true;
}

} // namespace vldbtest
