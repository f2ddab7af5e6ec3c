#pragma once

#include "shared/foundation/MemBuffer.h"
#include "shared/foundation/SharedMemBuffer.h"
#include "shared/ipc/JsonCmdBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Ipc::DB {

class CmdProcessorDBI;

// The name of the configuration database.
inline const std::string CFG_DB_NAME = "vlconfig";

// The base of every database command.
//
// Byte payloads (page data, serialised mailings) do not travel inside the JSON: the
// JSON body announces them with "sz" (a byte count) and exactly that many raw bytes
// follow it on the connection, in the same direction. A count below 0 or above
// MAX_PAYLOAD is refused before anything is allocated, and the receiver grows its
// buffer as the bytes arrive (starting at FIRST_PAYLOAD_CHUNK), so a peer that
// announces much and sends little makes it allocate little.
class CmdDBBase : public JsonCmdBase {
public:
    static constexpr const char* KEY_SIZE = "sz";
    static constexpr std::int64_t MAX_PAYLOAD = 0x40000000;
    static constexpr std::uint64_t FIRST_PAYLOAD_CHUNK = 1024 * 1024;

protected:
    CmdDBBase(unsigned char tag, std::shared_ptr<CmdProcessorI> processor);
    CmdDBBase(const CmdDBBase& other);

    // The database processor behind a command's processor; throws std::invalid_argument
    // for any other kind.
    static CmdProcessorDBI& dbProcessor(CmdProcessorI& processor);

    // The required "sz" of a received body; throws json::Exc when it is absent, not an
    // integer, negative or above MAX_PAYLOAD.
    static std::uint64_t payloadSize(const json::Object& obj);

    // Writes the bytes (none: done at once); done runs when they are written. The bytes
    // must stay alive until then.
    void sendPayload(const unsigned char* data, std::uint64_t count, CmdBrokerI::Done done);
    // Reads count bytes into a buffer it grows with what has arrived, then hands the
    // buffer to done. Failures go to onTransferError.
    void readPayload(std::uint64_t count, std::function<void(SharedMemBuffer)> done);
    void readPayload(std::uint64_t count, MemBuffer<0>& into, CmdBrokerI::Done done);

private:
    // reserve(capacity) makes room for capacity bytes keeping what arrived and returns
    // the start of the buffer.
    using Reserve = std::function<unsigned char*(std::uint64_t capacity)>;
    void readChunks(std::uint64_t count, std::uint64_t have, std::shared_ptr<Reserve> reserve, CmdBrokerI::Done done);
};

} // namespace Ipc::DB
