#pragma once

#include "outside/libVLDB/UseInfo.h"

#include "shared/foundation/Json.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Ipc {

// The part of a mailing's summary that the database server keeps in one JSON blob:
// title, status text, the owner's configuration id, three counters, two times and the
// use records, and the operator session of the mailing's upload.
//
// In an update a field holding STR_INVALID, LONG_INVALID or TIME_INVALID means
// "unchanged"; such a field is never written into JSON (dbSerialize, the wire form),
// and updateFromDB fills it from the stored blob.
class PackInfoPartial {
public:
    static const std::string STR_INVALID;
    static constexpr long LONG_INVALID = INT32_MIN;
    static constexpr std::int64_t TIME_INVALID = INT64_MIN;

    // Every field holds a value (empty texts, zeros, no use records).
    PackInfoPartial() = default;
    PackInfoPartial(long docCount, long letterPageCount, long pageCount, std::int64_t submitTime,
                    std::int64_t receivedTime, std::string title, std::string statusText, UseInfos users,
                    std::string cfgId);
    // A stored blob: absent fields read as empty or 0; processing locks older than
    // maxLockAgeSecs before now are dropped (see UseInfos::fromJson).
    PackInfoPartial(const json::Object& blob, std::int64_t maxLockAgeSecs, std::int64_t now = UseInfo::nowSeconds());
    // The same from the blob's bytes, as stored (empty bytes: no blob). The form
    // dbSerialize writes is read without building a JSON tree; other text goes through
    // the JSON reader, so the result is always that of the constructor above, and text
    // that is no JSON object throws json::Exc.
    static PackInfoPartial fromStoredBlob(std::string_view bytes, std::int64_t maxLockAgeSecs,
                                          std::int64_t now = UseInfo::nowSeconds());

    // The fields that hold a value, as the blob the database server stores.
    json::Object dbSerialize() const;
    // Fills every field marked unchanged from the stored blob (absent there: empty or
    // 0) and takes the stored use records in place of this record's: use records
    // change only by the server's lock rules, never by a field update.
    void updateFromDB(const json::Object& blob, std::int64_t maxLockAgeSecs, std::int64_t now = UseInfo::nowSeconds());

    void setTitle(std::string text) { title = std::move(text); }
    // True when no field carries an unchanged marker.
    bool partialValid() const noexcept;

    bool operator==(const PackInfoPartial& other) const = default;

    long docCount = 0;
    long letterPageCount = 0;
    long pageCount = 0;
    std::int64_t submitTime = 0;
    std::int64_t receivedTime = 0;
    std::string title;
    std::string statusText;
    UseInfos users;
    std::string cfgId;
    // The operator's upload session that holds this mailing's file, as the service
    // recorded it. Unlike the other fields it is "unchanged" (STR_INVALID) unless set:
    // only the service writes it, and a record of another program, read and written
    // back whole, leaves it as stored. Read from a blob that has none, it stays
    // STR_INVALID; "" in an update clears it.
    std::string uploadSession = STR_INVALID;

protected:
    // Adds the fields that hold a value to obj.
    void writeFields(json::Object& obj) const;
    // Reads the fields of a stored blob; absent or wrongly typed fields read as empty
    // or 0.
    void readFields(const json::Object& obj, std::int64_t maxLockAgeSecs, std::int64_t now);
};

// A mailing's summary: id, folder, status and time (the server's columns) and the
// partial record. Status and time use LONG_INVALID / TIME_INVALID, folder STR_INVALID
// as "unchanged" markers like the partial record's fields.
class PackInfo : public PackInfoPartial {
public:
    PackInfo() = default;
    // Key-only: the other fields are marked unchanged.
    PackInfo(std::string id, std::string folder, std::string title);
    // The counters only.
    PackInfo(std::string id, long docCount, long letterPageCount, long pageCount);
    // Moves and marks.
    PackInfo(std::string id, long status, std::string folder, std::string title, std::int64_t time);
    // Lock and release records.
    PackInfo(std::string id, UseInfos users, long status, std::string folder, std::string title);
    // Every field.
    PackInfo(std::string id, std::string folder, long status, long docCount, long letterPageCount, long pageCount,
             std::int64_t time, std::int64_t submitTime, std::int64_t receivedTime, std::string title,
             std::string statusText, UseInfos users, std::string cfgId);
    // The server's row: columns and blob.
    PackInfo(std::string id, std::string folder, long status, std::int64_t time, PackInfoPartial partial);

    bool allValid() const noexcept;
    bool folderValid() const noexcept { return folder != STR_INVALID; }

    // The wire form: the partial record's keys plus "id", "f", "s", "t"; marked fields
    // are left out.
    json::Object toJson() const;
    // Absent fields read as unchanged markers; throws json::Exc naming the member when
    // "id" is missing or a present member has the wrong type or lies out of range
    // (counters and status: 32 bits, the marker excluded; times: the marker excluded).
    static PackInfo fromJson(const json::Object& obj);

    bool operator==(const PackInfo& other) const = default;

    std::string id;
    std::string folder;
    long status = 0;
    std::int64_t time = 0;

private:
    // Every field marked unchanged.
    static PackInfoPartial unchanged();
};

} // namespace Ipc
