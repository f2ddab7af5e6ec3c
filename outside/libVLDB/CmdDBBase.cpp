/*
 * Moves the raw bytes that follow a command's JSON body, after checking the announced count.
 * Transfers are asynchronous: each step gives the broker a callback that runs the next one, and
 * the command is held through shared_from_this() meanwhile. Reading has two forms, one into shared
 * memory that the connection can reuse and one into a buffer the command owns. Both grow through
 * readChunks, except that the first skips this when kept memory is already large enough.
 */
#include "outside/libVLDB/CmdDBBase.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "shared/ipc/Socket.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace Ipc::DB {

CmdDBBase::CmdDBBase(unsigned char tag, std::shared_ptr<CmdProcessorI> processor)
    : JsonCmdBase(tag, std::move(processor))
{
}

CmdDBBase::CmdDBBase(const CmdDBBase& other) : JsonCmdBase(other) {}

CmdProcessorDBI& CmdDBBase::dbProcessor(CmdProcessorI& processor)
{
    auto* db = dynamic_cast<CmdProcessorDBI*>(&processor);
    if (!db)
        throw std::invalid_argument("Database command given to a processor that is not a database processor");
    return *db;
}

std::uint64_t CmdDBBase::payloadSize(const json::Object& obj)
{
    const std::int64_t size = obj[KEY_SIZE].asInt();
    // The check comes before the cast, because -1 as an unsigned count would be enormous.
    // MAX_PAYLOAD itself is allowed.
    if (size < 0 || size > MAX_PAYLOAD)
        throw json::Exc("Invalid payload size " + std::to_string(size));
    return static_cast<std::uint64_t>(size);
}

void CmdDBBase::sendPayload(const unsigned char* data, std::uint64_t count, CmdBrokerI::Done done)
{
    // With nothing to send, done runs before this call returns.
    if (count == 0) {
        done();
        return;
    }
    auto self = shared_from_this();
    broker().sendRaw(self, data, count, std::move(done));
}

void CmdDBBase::readPayload(std::uint64_t count, std::function<void(SharedMemBuffer)> done)
{
    if (count == 0) {
        done(SharedMemBuffer());
        return;
    }
    // The connection keeps the memory of its previous payload for the next one.
    const std::shared_ptr<Socket> sock = pSocket();
    // Memory for at least count bytes already exists, so the payload is read in one step without
    // growing. The buffer handed on is count bytes long even if the memory is larger.
    if (std::shared_ptr<unsigned char[]> kept = sock->payloadShelf.takeAtLeast(count)) {
        auto self = shared_from_this();
        unsigned char* start = kept.get();
        broker().readRaw(self, start, count, [self, kept = std::move(kept), count, done = std::move(done)] {
            done(SharedMemBuffer(kept, count));
        });
        return;
    }
    struct Growing {
        std::unique_ptr<unsigned char[]> bytes;
        std::uint64_t capacity = 0;
    };
    // Shared by reserve, which replaces the bytes, and the final callback, which takes them over.
    auto growing = std::make_shared<Growing>();
    auto reserve = std::make_shared<Reserve>([growing](std::uint64_t capacity) {
        if (capacity > growing->capacity) {
            std::unique_ptr<unsigned char[]> fresh(new unsigned char[capacity]);
            // readChunks asks for more only when the old capacity is full, so copying that
            // capacity keeps exactly what arrived.
            if (growing->capacity > 0)
                std::memcpy(fresh.get(), growing->bytes.get(), growing->capacity);
            growing->bytes = std::move(fresh);
            growing->capacity = capacity;
        }
        return growing->bytes.get();
    });
    readChunks(count, 0, reserve, [sock, growing, count, done = std::move(done)] {
        done(SharedMemBuffer(sock->payloadShelf.share(std::move(growing->bytes), growing->capacity), count));
    });
}

void CmdDBBase::readPayload(std::uint64_t count, MemBuffer<0>& into, CmdBrokerI::Done done)
{
    into.resize(0);
    if (count == 0) {
        done();
        return;
    }
    // The buffer is the command's own member; the command outlives its transfer steps.
    auto reserve = std::make_shared<Reserve>([&into](std::uint64_t capacity) {
        into.resize(capacity);
        return into.data();
    });
    readChunks(count, 0, reserve, std::move(done));
}

void CmdDBBase::readChunks(std::uint64_t count, std::uint64_t have, std::shared_ptr<Reserve> reserve,
                           CmdBrokerI::Done done)
{
    if (have == count) {
        done();
        return;
    }
    // Doubles what has arrived, but takes at least the first chunk and at most count: for 5 MiB
    // the capacities are 1, 2, 4 and 5 MiB, read as 1, 1, 2 and 1.
    const std::uint64_t capacity = std::min(count, std::max(FIRST_PAYLOAD_CHUNK, 2 * have));
    unsigned char* start = nullptr;
    try {
        start = (*reserve)(capacity);
    } catch (const std::bad_alloc&) {
        onTransferError("Failed to allocate " + std::to_string(capacity) + " bytes for a payload of " + std::to_string(count));
        return;
    }
    auto self = shared_from_this();
    // start is fetched anew each round, since reserve may have moved the buffer. The capacity just
    // filled becomes the next have.
    broker().readRaw(self, start + have, capacity - have,
                     [this, self, count, capacity, reserve, done = std::move(done)]() mutable {
                         readChunks(count, capacity, std::move(reserve), std::move(done));
                     });
}

} // namespace Ipc::DB
