/*
 * Keeps the records of who is processing or uploading a mailing, finds and describes them, and
 * converts them to and from JSON. Two readers share UseInfo::fromJson: UseInfos::fromJson skips
 * stored elements it cannot use and locks that are too old, while fromWire throws on the first
 * malformed element. Both check the state before that shared step, which converts without
 * checking.
 */
#include "outside/libVLDB/UseInfo.h"

#include <algorithm>
#include <ctime>

namespace Ipc {
namespace {

constexpr const char* KEY_STATE = "s";
constexpr const char* KEY_HOST = "h";
constexpr const char* KEY_USER = "u";
constexpr const char* KEY_PID = "p";
constexpr const char* KEY_TIME = "t";

// Any state but UPLOAD_LOCK gets the processing text, so strUI filters the states first. With no
// user, host "pc1" and pid 42 the result is "opened for processing by the service on pc1 (process
// 42)".
std::string holderText(const UseInfo& info)
{
    if (info.state == UseInfo::UPLOAD_LOCK)
        return "uploaded by " + info.host;
    std::string text = "opened for processing by ";
    text += info.user.empty() ? std::string("the service") : info.user;
    text += " on " + info.host;
    if (info.pid != 0)
        text += " (process " + std::to_string(info.pid) + ")";
    return text;
}

} // namespace

const std::string UseInfo::EMPTY_USER;

UseInfo::UseInfo(State state, std::string host, std::string user, std::uint32_t pid, std::int64_t time)
    : state(state), host(std::move(host)), user(std::move(user)), pid(pid), time(time)
{
}

// Takes the full 64-bit number so that it can be tested before the cast to State. A new state has
// to be added here, or the readers will drop or refuse its records.
bool UseInfo::knownState(std::int64_t state) noexcept
{
    return state == OPEN_PROCESSING || state == UPLOAD_LOCK || state == CLOSE_PROCESSING || state == END_UPLOAD;
}

std::int64_t UseInfo::nowSeconds() noexcept { return static_cast<std::int64_t>(std::time(nullptr)); }

json::Object UseInfo::toJson() const
{
    json::Object obj;
    // The state is written even when its value is 0, since fromWire requires it; the other members
    // are left out when empty or 0 and read back as such.
    obj[KEY_STATE] = static_cast<int>(state);
    if (!host.empty())
        obj[KEY_HOST] = host;
    if (!user.empty())
        obj[KEY_USER] = user;
    if (pid != 0)
        obj[KEY_PID] = pid;
    if (time != 0)
        obj[KEY_TIME] = time;
    return obj;
}

UseInfo UseInfo::fromJson(const json::Object& obj)
{
    UseInfo info;
    info.state = static_cast<State>(obj[KEY_STATE].asIntSafe());
    info.host = obj[KEY_HOST].asStringSafe();
    info.user = obj[KEY_USER].asStringSafe();
    // Keeps the low 32 bits of a stored number, as the blob reader does; fromWire has already
    // checked the range.
    info.pid = static_cast<std::uint32_t>(obj[KEY_PID].asIntSafe());
    info.time = obj[KEY_TIME].asIntSafe();
    return info;
}

UseInfos::iterator UseInfos::find(const std::string& host, std::uint32_t pid, UseInfo::State state)
{
    // The user takes no part in the match. The first match wins, and end() means there is none.
    return std::find_if(begin(), end(), [&](const UseInfo& u) { return u.state == state && u.pid == pid && u.host == host; });
}

UseInfos::const_iterator UseInfos::find(const std::string& host, std::uint32_t pid, UseInfo::State state) const
{
    // The cast is harmless because the search changes nothing, and the result converts back to a
    // const iterator.
    return const_cast<UseInfos*>(this)->find(host, pid, state);
}

UseInfos::iterator UseInfos::findUploadInf()
{
    return std::find_if(begin(), end(), [](const UseInfo& u) { return u.state == UseInfo::UPLOAD_LOCK; });
}

UseInfos::const_iterator UseInfos::findUploadInf() const { return const_cast<UseInfos*>(this)->findUploadInf(); }

// Lists the holders other than the caller, separated by commas; an empty text means that nobody
// else holds the mailing in a state that counts.
std::string UseInfos::strUI(const std::string& host, const std::string& user, std::uint32_t pid, bool withUploads) const
{
    std::string text;
    for (const UseInfo& info : *this) {
        const bool counts = info.state == UseInfo::OPEN_PROCESSING || (withUploads && info.state == UseInfo::UPLOAD_LOCK);
        // All three must match, so the same user in a second process on the same host is listed as
        // another holder.
        const bool self = info.host == host && info.user == user && info.pid == pid;
        if (!counts || self)
            continue;
        if (!text.empty())
            text += ", ";
        text += holderText(info);
    }
    return text;
}

json::Array UseInfos::toJson() const
{
    json::Array arr;
    for (const UseInfo& info : *this)
        arr.push_back(info.toJson());
    return arr;
}

// Only processing locks age, and a limit of 0 or less turns ageing off. With now 1000 and a limit
// of 300, a lock of time 699 has expired and one of time 700 is kept. The blob reader uses this
// test too, so both ways of reading a blob drop the same locks.
bool UseInfos::expired(const UseInfo& info, std::int64_t maxLockAgeSecs, std::int64_t now) noexcept
{
    return info.state == UseInfo::OPEN_PROCESSING && maxLockAgeSecs > 0 && info.time < now - maxLockAgeSecs;
}

UseInfos UseInfos::fromJson(const json::Array& arr, std::int64_t maxLockAgeSecs, std::int64_t now)
{
    UseInfos infos;
    for (const json::Value& element : arr) {
        if (!element.isObject())
            continue;
        const json::Object& obj = element.asObject();
        if (!UseInfo::knownState(obj[KEY_STATE].asIntSafe()))
            continue;
        UseInfo info = UseInfo::fromJson(obj);
        if (expired(info, maxLockAgeSecs, now))
            continue;
        infos.push_back(std::move(info));
    }
    return infos;
}

// Accepts the list whole or not at all. No age limit applies here, so old locks are kept.
UseInfos UseInfos::fromWire(const json::Value& value)
{
    const auto wrong = [](const std::string& what) { return json::Exc("Member \"us\" of the pack record: " + what); };
    if (!value.isArray())
        throw wrong("not an array");
    UseInfos infos;
    for (const json::Value& element : value.asArray()) {
        if (!element.isObject())
            throw wrong("an element is not an object");
        const json::Object& obj = element.asObject();
        const json::Value state = obj[KEY_STATE];
        // A missing state is refused as well, unlike the members below, which toJson may leave
        // out.
        if (!state.isInt() || !UseInfo::knownState(state.asInt()))
            throw wrong("\"s\" is not a known state");
        for (const char* key : {KEY_HOST, KEY_USER}) {
            const json::Value text = obj[key];
            if (!text.isEmpty() && !text.isString())
                throw wrong(std::string("\"") + key + "\" is not a string");
        }
        const json::Value pid = obj[KEY_PID];
        // Checked in 64 bits before fromJson narrows the number: 4294967295 passes, while
        // 4294967296 would otherwise turn into 0, which stands for no process.
        if (!pid.isEmpty() && (!pid.isInt() || pid.asInt() < 0 || pid.asInt() > std::int64_t{UINT32_MAX}))
            throw wrong("\"p\" is not a process number");
        const json::Value time = obj[KEY_TIME];
        if (!time.isEmpty() && !time.isInt())
            throw wrong("\"t\" is not a whole number");
        infos.push_back(UseInfo::fromJson(obj));
    }
    return infos;
}

} // namespace Ipc
