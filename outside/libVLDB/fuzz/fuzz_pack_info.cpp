// Reads arbitrary JSON text as a mailing's stored summary blob, as its wire form and,
// for an array, as use records. The wire form must survive a round trip: what
// fromJson read, toJson writes and fromJson reads back equal. The blob's direct reader
// must agree with the general one whenever it accepts a text, and accept none that the
// JSON reader refuses. The clock is fixed so that lock expiry is deterministic.
#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLDB/PackInfoBlobReader.h"
#include "outside/libVLDB/UseInfo.h"

#include "shared/foundation/Json.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {

constexpr std::int64_t kNow = 1700000000;
constexpr std::int64_t kMaxLockAge = 3600;

void write(const json::Value& value)
{
    json::Array holder;
    holder.push_back(value);
    std::ostringstream os;
    os << holder;
}

void readUsers(const Ipc::UseInfos& users)
{
    write(users.toJson());
    users.strUI("pc7", "anna", 4711, true);
    users.strUI("", Ipc::UseInfo::EMPTY_USER, 0, false);
}

void readObject(const json::Object& obj)
{
    const Ipc::PackInfoPartial stored(obj, kMaxLockAge, kNow);
    write(stored.dbSerialize());
    readUsers(stored.users);

    Ipc::PackInfo info;
    try {
        info = Ipc::PackInfo::fromJson(obj);
    } catch (const json::Exc&) {
        return;
    }
    const json::Object wire = info.toJson();
    write(wire);
    if (!(Ipc::PackInfo::fromJson(wire) == info))
        std::abort();

    // An update filled from the stored blob holds a value in every field.
    info.updateFromDB(obj, kMaxLockAge, kNow);
    if (!info.partialValid())
        std::abort();
    write(info.dbSerialize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    Ipc::PackInfoPartial direct;
    const bool directRead = Ipc::readStoredBlob(std::string_view(text, size), kMaxLockAge, kNow, direct);
    json::Object obj;
    bool isObject = true;
    try {
        obj = json::strToObject(text, size);
    } catch (const json::Exc&) {
        isObject = false;
    }
    if (directRead && !(isObject && direct == Ipc::PackInfoPartial(obj, kMaxLockAge, kNow)))
        std::abort();
    try {
        if (isObject) {
            readObject(obj);
            return 0;
        }
    } catch (const json::Exc&) {
    }
    try {
        const json::Array arr = json::strToArray(text, size);
        readUsers(Ipc::UseInfos::fromJson(arr, kMaxLockAge, kNow));
        readUsers(Ipc::UseInfos::fromJson(arr, 0, kNow));
    } catch (const json::Exc&) {
    }
    return 0;
}
