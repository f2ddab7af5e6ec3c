#pragma once

#include "shared/foundation/Json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ipc {

// A use record: who holds a mailing, and how. The database server stamps the time when
// it stores the record; a record with an empty user and process 0 is the service's.
class UseInfo {
public:
    enum State : int {
        OPEN_PROCESSING = 0,   // a program edits the mailing (processing lock)
        UPLOAD_LOCK = 2,       // the service uploads it
        CLOSE_PROCESSING = 100, // request: release this host's and process's processing lock
        END_UPLOAD = 101,      // request: release this host's upload lock
    };

    static const std::string EMPTY_USER;

    UseInfo() = default;
    UseInfo(State state, std::string host, std::string user = EMPTY_USER, std::uint32_t pid = 0, std::int64_t time = 0);

    static bool knownState(std::int64_t state) noexcept;
    // Seconds since 1970, the clock of the stamps.
    static std::int64_t nowSeconds() noexcept;

    // {"s": state, "h": host, "u": user, "p": pid, "t": time}; empty and zero members
    // are left out.
    json::Object toJson() const;
    // Tolerant: absent or wrongly typed members read as empty or 0.
    static UseInfo fromJson(const json::Object& obj);

    bool operator==(const UseInfo& other) const = default;

    State state = OPEN_PROCESSING;
    std::string host;
    std::string user;
    std::uint32_t pid = 0;
    std::int64_t time = 0;
};

// The use records of one mailing.
class UseInfos : public std::vector<UseInfo> {
public:
    using std::vector<UseInfo>::vector;

    // The record with this host, process and state, or end().
    iterator find(const std::string& host, std::uint32_t pid, UseInfo::State state);
    const_iterator find(const std::string& host, std::uint32_t pid, UseInfo::State state) const;
    // The upload lock, or end().
    iterator findUploadInf();
    const_iterator findUploadInf() const;

    // A text naming the holders other than (host, user, pid), "" when there are none,
    // e.g. "opened for processing by anna on pc7 (process 4711), uploaded by srv1".
    // withUploads also names the service's upload lock; without it only other
    // programs' processing locks count.
    std::string strUI(const std::string& host, const std::string& user, std::uint32_t pid, bool withUploads) const;

    // A JSON array of toJson objects.
    json::Array toJson() const;
    // Elements that are not objects, and records of a state this library does not
    // know, are skipped. A processing lock older than maxLockAgeSecs before now is
    // dropped (maxLockAgeSecs <= 0 keeps every one); upload locks never expire, since
    // an expired one could let a mailing be posted twice.
    static UseInfos fromJson(const json::Array& arr, std::int64_t maxLockAgeSecs, std::int64_t now);
    // True for a processing lock older than maxLockAgeSecs before now (see fromJson).
    static bool expired(const UseInfo& info, std::int64_t maxLockAgeSecs, std::int64_t now) noexcept;
    // Strict, for records a peer sends: an array of objects, each with a known state
    // and members of their types (a process number of 32 bits); throws json::Exc naming
    // the member otherwise. Absent members read as empty or 0.
    static UseInfos fromWire(const json::Value& value);
};

} // namespace Ipc
