/*
 * Serves database commands arriving on a port: a tag byte selects the command object, dispatch()
 * runs it, and a visit() overload carries it out on the connection's own DBLocal. Backup, restore
 * and cleanup run on threads of their own and stream progress, while later commands of that
 * connection wait in a queue and run in order afterwards. A keep-alive timer pings monitors for as
 * long as some are registered. Shutdown takes two calls: stopRequest() cancels the work and
 * waitStopped() then joins it.
 */
#include "VLDBServer/DBListener.h"

#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBInstances.h"
#include "VLDBServer/DBLocal.h"
#include "VLDBServer/Settings.h"
#include "shared/foundation/Json.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/ipc/PeerText.h"
#include "shared/ipc/PingPong.h"

#include <atomic>
#include <cstdio>
#include <sstream>

namespace Ipc::DB {

namespace {

const char* const PROCESSING_ERROR = "Terminating client connection due to processing error";
const char* const NO_DATABASE = "No database associated with current connection. Connect command failed?";

void logLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text;
}

// A progress command as the server serves it: after a failed operation the connection
// ends once the end of the stream is on its way, so the client reads why.
template <class Cmd>
class Served : public Cmd {
public:
    explicit Served(std::shared_ptr<CmdProcessorI> processor) : Cmd(std::move(processor)) {}

    // Called from the operation's thread before the last messages are queued; the flag is atomic
    // because sending may happen on another thread.
    void endConnectionAfterStream() { endAfterStream_ = true; }

    void sendRespDone() override
    {
        bool wroteEnd = false;
        if (endAfterStream_) {
            try {
                // An empty serialised response is taken as the end of the stream. It is looked at
                // before the base call, and the connection is ended after it, so the client still
                // receives the failure text. A JSON exception counts as not being at the end yet.
                wroteEnd = this->serializeResp().empty();
            } catch (const json::Exc&) {
            }
        }
        Cmd::sendRespDone();
        if (wroteEnd)
            this->onTransferError(PROCESSING_ERROR);
    }

private:
    std::atomic<bool> endAfterStream_{false};
};

template <class Cmd>
void endConnectionAfterStream(Cmd& cmd)
{
    // Only the Served variants can delay the end; any other command object has its connection
    // ended at once.
    if (auto* served = dynamic_cast<Served<Cmd>*>(&cmd))
        served->endConnectionAfterStream();
    else
        cmd.onTransferError(PROCESSING_ERROR);
}

// Reports of one long operation become messages of its progress stream.
// A stop of the listener cancels the operation.
template <class Cmd>
class ProgressCB : public ::DB::DBProgressCallback {
public:
    // Keeps references only. The operation's thread holds the command, and the flag belongs to the
    // listener, which joins its operations before it goes.
    ProgressCB(Cmd& cmd, const std::atomic<bool>& stopping) : cmd_(cmd), stopping_(stopping) {}
    void report(int percent, const std::string& text) override { cmd_.sendMoreProgress(percent, text); }
    bool cancelled() const override { return stopping_.load(); }

private:
    Cmd& cmd_;
    const std::atomic<bool>& stopping_;
};

// Makes an unknown tag readable in the log: 0x41 gives the letter A, while 0x05 gives the four
// characters \x05.
std::string tagText(std::uint8_t tag)
{
    if (tag >= 0x20 && tag < 0x7f)
        return std::string(1, static_cast<char>(tag));
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(tag));
    return text;
}

} // namespace

Listener::ConnDB::~ConnDB() = default;

Listener::Listener(long keepAliveSecs) : keepAliveSecs_(keepAliveSecs) {}

std::shared_ptr<Listener> Listener::start(std::uint16_t port, bool ipv4Only, std::uint32_t idleSecs, long keepAliveSecs)
{
    std::shared_ptr<Listener> listener(new Listener(keepAliveSecs));
    // The factory holds the listener weakly: the stub lives inside it.
    std::weak_ptr<Listener> weak = listener;
    // Once the listener is gone the weak pointer yields nothing, and the factory returns null
    // instead of a command without a processor.
    listener->stub_ = std::make_unique<SvcStub>(
        port, ipv4Only,
        [weak](std::uint8_t tag) -> std::shared_ptr<CmdI> {
            auto self = weak.lock();
            return self ? self->createCmd(tag) : nullptr;
        },
        idleSecs);
    // The timer runs on the stub's own I/O service, so it can only be made after the stub.
    listener->timer_ = std::make_unique<boost::asio::steady_timer>(listener->stub_->asio_svc());
    // Commands are answered through stub_: it is set before the first can arrive.
    listener->stub_->start();
    Log::Lock lock(LogPriority::Info);
    lock.logStreamLine() << "Listening for database commands on port " << listener->stub_->port();
    return listener;
}

// The timer is stopped first, then the remaining operation threads are collected, because they use
// members of this object.
Listener::~Listener()
{
    stopKeepAlive();
    reapLongOps(true);
}

// Only asks for the stop and does not wait. stopping_ is set first, so that running operations can
// already wind down while the rest is shut off.
void Listener::stopRequest()
{
    // Running backups, restores and cleanups end at their next step.
    stopping_.store(true);
    {
        // stopped_ is set under the timer lock so that neither a new monitor nor a timer tick can
        // arm the timer again. The block ends before stopKeepAlive(), which takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(timerMutex_);
        stopped_ = true;
    }
    stopKeepAlive();
    stub_->signalStop();
}

// The stub is waited for first: commands it still delivers could start further operations, which
// the final reap then has to include.
void Listener::waitStopped()
{
    stub_->waitToFinish();
    reapLongOps(true);
}

// With all set, this also takes operations that are still running and waits for them; otherwise it
// takes only those whose done flag is set.
void Listener::reapLongOps(bool all)
{
    // The threads are moved out under the lock and joined after it is released, so a long wait
    // does not block commands that want to add an operation.
    std::vector<LongOp> finished;
    {
        std::lock_guard<std::mutex> lock(opsMutex_);
        for (auto it = ops_.begin(); it != ops_.end();) {
            if (all || it->done->load()) {
                finished.push_back(std::move(*it));
                it = ops_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (LongOp& op : finished) {
        // The last holder of the listener may be an operation's own thread.
        if (op.thread.get_id() == std::this_thread::get_id())
            op.thread.detach();
        else if (op.thread.joinable())
            op.thread.join();
    }
}

// The three long operations are created as Served, which lets a failure reach the client before
// the connection ends. An unknown tag is logged and gives null.
std::shared_ptr<CmdI> Listener::createCmd(std::uint8_t tag)
{
    auto self = std::static_pointer_cast<CmdProcessorI>(shared_from_this());
    switch (tag) {
    case wire::PING_TAG:
        return std::make_shared<PingPong>(nullptr);
    case Connect::TAG:
        return std::make_shared<Connect>(self);
    case GetCfgPart::TAG:
        return std::make_shared<GetCfgPart>(self);
    case SetCfgPart::TAG:
        return std::make_shared<SetCfgPart>(self);
    case CfgIds::TAG:
        return std::make_shared<CfgIds>(self);
    case GetData::TAG:
        return std::make_shared<GetData>(self);
    case SetData::TAG:
        return std::make_shared<SetData>(self);
    case GetPackInfos::TAG:
        return std::make_shared<GetPackInfos>(self);
    case GetPackInfo::TAG:
        return std::make_shared<GetPackInfo>(self);
    case UpdatePackInfo::TAG:
        return std::make_shared<UpdatePackInfo>(self);
    case SavePack::TAG:
        return std::make_shared<SavePack>(self);
    case ChangeDocId::TAG:
        return std::make_shared<ChangeDocId>(self);
    case GetPack::TAG:
        return std::make_shared<GetPack>(self);
    case ErasePack::TAG:
        return std::make_shared<ErasePack>(self);
    case Backup::TAG:
        return std::make_shared<Served<Backup>>(self);
    case Restore::TAG:
        return std::make_shared<Served<Restore>>(self);
    case Cleanup::TAG:
        return std::make_shared<Served<Cleanup>>(self);
    case DBNames::TAG:
        return std::make_shared<DBNames>(self);
    case MoveDocToDB::TAG:
        return std::make_shared<MoveDocToDB>(self);
    case DBInfo::TAG:
        return std::make_shared<DBInfo>(self);
    case Monitor::TAG:
        return std::make_shared<Monitor>(self);
    default:
        logLine(LogPriority::Error, "Ipc attempt to generate command with unknown tag: " + tagText(tag));
        return nullptr;
    }
}

// The state is made on the connection's first command and stored in the socket, so it lives
// exactly as long as the connection. The cast below relies on nothing but a ConnDB being put into
// this slot.
Listener::ConnDB& Listener::connDB(CmdI& cmd)
{
    std::unique_ptr<ConnInf>& inf = cmd.socket().connInf();
    if (!inf) {
        auto conn = std::make_unique<ConnDB>();
        conn->peer = peerText(cmd.socket());
        inf = std::move(conn);
    }
    return static_cast<ConnDB&>(*inf);
}

::DB::DBLocal& Listener::db(CmdI& cmd)
{
    // The exception thrown here reaches run(), which ends the connection. A failed Connect
    // differs: it is answered and leaves the connection open.
    ConnDB& conn = connDB(cmd);
    // A database that a Connect named but could not open serves nothing either.
    if (!conn.db || !conn.db->connected())
        throw std::runtime_error(NO_DATABASE);
    return *conn.db;
}

// While a long operation is under way, commands are queued rather than run, so that they neither
// use the same DBLocal at the same time nor overtake each other.
void Listener::dispatch(std::shared_ptr<CmdI> cmd)
{
    ConnDB& conn = connDB(*cmd);
    {
        std::lock_guard<std::mutex> lock(conn.mutex);
        if (conn.busy) {
            conn.held.push_back(std::move(cmd));
            return;
        }
    }
    // Run after the lock is released, because a command that starts a long operation locks
    // conn.mutex itself.
    run(cmd);
}

// An exception means the command gets no response: it is logged and the connection is ended. For a
// long operation the normal path is reached as soon as its thread has started, with the first
// progress text set.
void Listener::run(const std::shared_ptr<CmdI>& cmd)
{
    try {
        cmd->accept(*this);
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, std::string("Dispatching command ") + cmd->name() + " failed. " + e.what());
        cmd->onTransferError(PROCESSING_ERROR);
        return;
    }
    stub_->onRespReady(cmd);
}

// Runs on the thread of the operation that has just ended. With GetData, Cleanup and SetData held
// behind a backup, it runs GetData, then Cleanup starts its own thread and sets longOp, so this
// loop leaves; the cleanup's thread later runs SetData.
void Listener::runHeld(ConnDB& conn)
{
    for (;;) {
        std::shared_ptr<CmdI> next;
        {
            std::lock_guard<std::mutex> lock(conn.mutex);
            // A held request that started a long operation leaves the rest to it.
            if (conn.longOp)
                return;
            // busy stays true while the queue is drained, so new commands line up behind the held
            // ones. It is cleared under the same lock as the empty test; otherwise a command could
            // be queued in between and never run.
            if (conn.held.empty()) {
                conn.busy = false;
                return;
            }
            next = std::move(conn.held.front());
            conn.held.pop_front();
        }
        run(next);
    }
}

// A broken monitor connection is the normal way for a monitor to end, so it is unregistered
// without a warning, and the timer stops with the last one.
bool Listener::errorInTransit(std::shared_ptr<CmdI> cmd, const std::string& text)
{
    if (cmd->isTagged(Monitor::TAG)) {
        if (DBInstances::inst().removeMonitor(std::static_pointer_cast<Monitor>(cmd)))
            stopKeepAlive();
        return false;
    }
    logLine(LogPriority::Warning, std::string("Ipc ") + cmd->name() + " cmd transfer error! " + text);
    return false;
}

// Returns as soon as the thread is started. A failed operation is not thrown to run() but told to
// the client in the progress stream.
template <class Cmd, class Work>
void Listener::sendBlockingRespAsync(Cmd& cmd, const std::string& firstText, Work work)
{
    cmd.firstProgressMsg(firstText);
    auto self = std::static_pointer_cast<Cmd>(cmd.shared_from_this());
    // The connection state lives inside the socket, and the thread refers to it, so the socket is
    // held until the thread has finished with it.
    std::shared_ptr<Socket> socket = cmd.pSocket();
    ConnDB& conn = connDB(cmd);
    {
        std::lock_guard<std::mutex> lock(conn.mutex);
        // Both flags are set before the thread exists. Set later, they could overwrite the
        // thread's own clearing of longOp and leave the connection waiting for good.
        conn.busy = true;
        conn.longOp = true;
    }
    // Joins operations that ended earlier, so finished threads do not pile up. It has to come
    // before the lock below, as it takes opsMutex_ itself.
    reapLongOps(false);
    // Shared between the thread and its entry, because the entry may be gone before the thread
    // sets the flag for the last time.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> lock(opsMutex_);
    ops_.push_back({std::thread([this, self, socket, &conn, work, done]() mutable {
                        try {
                            work(*self, conn, std::make_unique<ProgressCB<Cmd>>(*self, stopping_));
                            self->sendNoMoreProgress();
                        } catch (const std::exception& e) {
                            logLine(LogPriority::Error, std::string("Async command ") + self->name() + " failed. " + e.what());
                            // Marked before the final messages are sent, so that whichever send
                            // writes the end of the stream already knows to end the connection.
                            endConnectionAfterStream(*self);
                            self->sendMoreProgress(100, std::string("DB operation failed. ") + e.what());
                            self->sendNoMoreProgress();
                        }
                        {
                            std::lock_guard<std::mutex> connLock(conn.mutex);
                            conn.longOp = false;
                        }
                        // The held commands run only after longOp is cleared, since runHeld would
                        // otherwise return at once, and before the socket is released, since conn
                        // is part of it.
                        runHeld(conn);
                        self.reset();
                        socket.reset();
                        // Set as the last step, so a reap that sees the flag joins a thread with
                        // almost nothing left to do.
                        done->store(true);
                    }),
                    done});
}

// The database is checked inside the work and not through db(), so a missing one is reported in
// the progress stream as the reason for the failure.
void Listener::visit(Backup& cmd)
{
    sendBlockingRespAsync(cmd, "Starting Database Backup...", [](Backup& backup, ConnDB& conn, auto receiver) {
        if (!conn.db || !conn.db->connected())
            throw std::runtime_error(NO_DATABASE);
        conn.db->backup(backup.pth(), std::move(receiver), false);
    });
}

void Listener::visit(Restore& cmd)
{
    ConnDB& conn = connDB(cmd);
    // A restore needs no earlier Connect. The DBLocal is made here, before the thread starts,
    // because the work uses c.db without testing it.
    if (!conn.db)
        conn.db = std::make_unique<::DB::DBLocal>(std::string(), conn.peer);
    sendBlockingRespAsync(cmd, "Starting Database Restore...", [](Restore& restore, ConnDB& c, auto receiver) {
        c.db->restore(restore.pth(), restore.all(), std::move(receiver), false);
    });
}

void Listener::visit(Cleanup& cmd)
{
    sendBlockingRespAsync(cmd, "Starting Database Cleanup...", [](Cleanup& cleanup, ConnDB& conn, auto receiver) {
        if (!conn.db || !conn.db->connected())
            throw std::runtime_error(NO_DATABASE);
        conn.db->cleanup(cleanup.usedIds(), std::move(receiver));
    });
}

// Database errors are answered with their text and the connection stays open for another try; a
// response without text means success. Other exceptions go on to run().
void Listener::visit(Connect& cmd)
{
    ConnDB& conn = connDB(cmd);
    try {
        // Only an open database counts: a Connect that found no database opened nothing.
        if (conn.db && conn.db->connected() && DBServer::checkDBName(cmd.dbName()) == conn.db->name()) {
            cmd.setResp();
            return;
        }
        // The new object is built before the old one is replaced, so if its constructor throws,
        // the connection keeps the database it had.
        auto fresh = std::make_unique<::DB::DBLocal>(cmd.dbName(), conn.peer);
        conn.db = std::move(fresh);
        // CREATE calls init(false) and EXISTING calls init(true), whose false result means that
        // the database is not there; other modes skip init. After such a miss conn.db is set but
        // not connected, which is why db() tests both.
        if (cmd.openMode() == Connect::CREATE) {
            conn.db->init(false);
        } else if (cmd.openMode() == Connect::EXISTING && !conn.db->init(true)) {
            cmd.setResp("Database " + cmd.dbName() + " does not exist");
            return;
        }
        cmd.setResp();
    } catch (const ::DB::DBExc& e) {
        logLine(LogPriority::Error, "Connect to \"" + cmd.dbName() + "\" from " + conn.peer + " failed. " + e.what());
        cmd.setResp(e.what());
    }
}

void Listener::visit(GetCfgPart& cmd)
{
    // An empty blob is answered as a null JSON value, so a missing part is not an error.
    const esl::Bytes bytes = db(cmd).LoadMetaBlob(cmd.key());
    if (bytes.empty())
        cmd.setResp(json::Value());
    else
        cmd.setResp(json::strToObject(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Listener::visit(SetCfgPart& cmd)
{
    ::DB::DBLocal& local = db(cmd);
    // Saving anything but a JSON object, for example null or an array, deletes the stored part.
    if (cmd.jCfgData().isNull() || !cmd.jCfgData().isObject()) {
        local.RemoveMetaBlob(cmd.key());
        return;
    }
    std::ostringstream text;
    text << cmd.jCfgData().asObject();
    const std::string data = text.str();
    local.SaveMetaBlob(data.data(), data.size(), cmd.key());
}

void Listener::visit(CfgIds& cmd)
{
    cmd.setResp(db(cmd).MetaBlobsWithPrefix(cmd.prefix()));
}

void Listener::visit(GetData& cmd)
{
    ::DB::DBLocal& local = db(cmd);
    // Only a missing data file becomes an error response; any other failure leaves this method and
    // ends the connection.
    try {
        cmd.setResp(local.LoadDataBlob(cmd.docId(), cmd.dataName()));
    } catch (const ::DB::DataNotFound& e) {
        cmd.setError(e.what());
    }
}

void Listener::visit(SetData& cmd)
{
    db(cmd).SaveDataBlob(cmd.data().data(), cmd.data().size(), cmd.docId(), cmd.dataName());
}

void Listener::visit(GetPackInfos& cmd)
{
    auto [infos, more] = db(cmd).Infos(cmd.folder(), cmd.maxCount(), cmd.startTime(), cmd.skipIds(), cmd.minStatus(),
                                       cmd.maxStatus());
    // A null list is sent as an empty one, together with the flag for further entries.
    cmd.setResp(infos ? std::move(*infos) : std::vector<PackInfo>(), more);
}

void Listener::visit(GetPackInfo& cmd)
{
    cmd.setResp(db(cmd).InfoFor(cmd.id()));
}

void Listener::visit(UpdatePackInfo& cmd)
{
    ::DB::DBLocal& local = db(cmd);
    // A request without a record is treated as a broken client: the exception makes run() end the
    // connection instead of answering.
    if (!cmd.pInf())
        throw std::runtime_error("Update Pack Info request without a record");
    cmd.setResp(local.UpdateInfo(*cmd.pInf()));
}

void Listener::visit(SavePack& cmd)
{
    ::DB::DBLocal& local = db(cmd);
    if (!cmd.pInf())
        throw std::runtime_error("Save Pack request without a record");
    local.SavePackMeta(cmd.inf(), cmd.packData().data(), cmd.packData().size());
}

void Listener::visit(ChangeDocId& cmd)
{
    ::DB::DBLocal& local = db(cmd);
    Platform::inst().copyDir(local.dataDir(cmd.oldId()), local.dataDir(cmd.newId()), false);
}

void Listener::visit(MoveDocToDB& cmd)
{
    db(cmd).moveDocToDB(cmd.docId(), cmd.targetDB());
}

void Listener::visit(GetPack& cmd)
{
    ::DB::DBLocal& local = db(cmd);
    if (!cmd.pInf())
        throw std::runtime_error("Get Pack request without a record");
    auto [info, bytes] = local.PackMetadata(cmd.inf());
    // The bytes are local to this call, so the response gets a buffer of its own.
    cmd.setResp(std::move(info), SharedMemBuffer::copyOf(bytes.data(), bytes.size()));
}

void Listener::visit(ErasePack& cmd)
{
    db(cmd).RemovePack(cmd.id());
}

void Listener::visit(DBNames& cmd)
{
    // Needs no connected database, as it does not go through db(); the same holds for DBInfo
    // below.
    cmd.setResp(listDatabases(true));
}

void Listener::visit(DBInfo& cmd)
{
    cmd.setResp(reportText(cmd.dbName(), cmd.details()));
}

void Listener::visit(Monitor& cmd)
{
    // Started before it is registered, because addMonitor may report an unopened database to it
    // straight away.
    cmd.onStart();
    DBInstances::inst().addMonitor(std::static_pointer_cast<Monitor>(cmd.shared_from_this()));
    std::lock_guard<std::mutex> lock(timerMutex_);
    // The first monitor starts the timer and later ones share it; once the listener is stopping it
    // is not started again.
    if (!timerRunning_ && !stopped_) {
        timerRunning_ = true;
        startKeepAlive();
    }
}

// Called with timerMutex_ held.
void Listener::startKeepAlive()
{
    // Each wait fires once and the handler arms the next. It holds the listener weakly, so a
    // pending timer does not keep a finished listener alive.
    timer_->expires_after(std::chrono::seconds(keepAliveSecs_));
    std::weak_ptr<Listener> weak = std::static_pointer_cast<Listener>(shared_from_this());
    timer_->async_wait([weak](const boost::system::error_code& ec) {
        if (ec)
            return;
        auto self = weak.lock();
        if (!self)
            return;
        // Pings go out before timerMutex_ is taken: a failed ping can lead through errorInTransit
        // to stopKeepAlive, which locks that mutex.
        DBInstances::inst().pingMonitors(self->keepAliveSecs_);
        std::lock_guard<std::mutex> lock(self->timerMutex_);
        // Tested again because the timer may have been stopped while the pings were being sent,
        // when there was no pending wait to cancel.
        if (self->timerRunning_ && !self->stopped_)
            self->startKeepAlive();
    });
}

void Listener::stopKeepAlive()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    timerRunning_ = false;
    // The timer is still null if start() failed while making the stub, and the destructor comes
    // through here in that case too.
    if (timer_)
        timer_->cancel();
}

} // namespace Ipc::DB
