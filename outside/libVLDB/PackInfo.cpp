/*
 * Converts mailing summaries between memory, a stored blob and a wire record, with marker values
 * standing for "unchanged" fields. Blobs are read tolerantly, while fromJson checks wire records
 * member by member and turns missing ones into markers. Both written forms share writeFields,
 * which skips markers. For an update, updateFromDB fills the marked fields from the stored blob,
 * and dbSerialize then gives the merged blob. The blob covers just the fields of PackInfoPartial;
 * toJson adds id, folder, status and time.
 */
#include "outside/libVLDB/PackInfo.h"

#include "outside/libVLDB/PackInfoBlobReader.h"

namespace Ipc {
namespace {

// Keys of the blob and of the wire form; short because every listing carries them
// once per mailing.
constexpr const char* KEY_DOCS = "dc";
constexpr const char* KEY_LETTER_PAGES = "lp";
constexpr const char* KEY_PAGES = "pc";
constexpr const char* KEY_SUBMIT = "sb";
constexpr const char* KEY_RECEIVED = "rc";
constexpr const char* KEY_TITLE = "ti";
constexpr const char* KEY_STATUS_TEXT = "tx";
constexpr const char* KEY_USERS = "us";
constexpr const char* KEY_CFG = "cfg";
constexpr const char* KEY_UPLOAD_SESSION = "os";
constexpr const char* KEY_ID = "id";
constexpr const char* KEY_FOLDER = "f";
constexpr const char* KEY_STATUS = "s";
constexpr const char* KEY_TIME = "t";

// Leaving the key out is how "unchanged" travels: wireLong turns the missing key back into the
// marker. In a stored blob the same gap is read by getLong as 0, so a marker does not survive
// storage.
void putLong(json::Object& obj, const char* key, long value)
{
    if (value != PackInfoPartial::LONG_INVALID)
        obj[key] = value;
}

void putTime(json::Object& obj, const char* key, std::int64_t value)
{
    if (value != PackInfoPartial::TIME_INVALID)
        obj[key] = value;
}

void putText(json::Object& obj, const char* key, const std::string& value)
{
    if (value != PackInfoPartial::STR_INVALID)
        obj[key] = value;
}

// A stored blob is read tolerantly: absent or wrongly typed fields read as empty or 0.
long getLong(const json::Object& obj, const char* key)
{
    return static_cast<long>(obj[key].asIntSafe());
}

std::int64_t getTime(const json::Object& obj, const char* key)
{
    return obj[key].asIntSafe();
}

std::string getText(const json::Object& obj, const char* key)
{
    return obj[key].asStringSafe();
}

// A peer's record: a member that is present must have its type and range, since the
// stored columns and the "unchanged" markers leave no room for anything else; absent
// members are the markers.
json::Exc wrongMember(const char* key, const std::string& what)
{
    // Only builds the exception; the caller has to throw it.
    return json::Exc(std::string("Member \"") + key + "\" of the pack record " + what);
}

long wireLong(const json::Object& obj, const char* key)
{
    const json::Value v = obj[key];
    if (v.isEmpty())
        return PackInfoPartial::LONG_INVALID;
    if (!v.isInt())
        throw wrongMember(key, "is not a whole number");
    const std::int64_t value = v.asInt();
    // The comparison is done in 64 bits before the cast, because long has 32 bits on some
    // platforms. 2147483647 passes and 2147483648 throws. The lower bound excludes the marker
    // itself, since a sent value equal to it would be taken for "unchanged".
    if (value <= std::int64_t{PackInfoPartial::LONG_INVALID} || value > std::int64_t{INT32_MAX})
        throw wrongMember(key, "is out of range: " + std::to_string(value));
    return static_cast<long>(value);
}

std::int64_t wireTime(const json::Object& obj, const char* key)
{
    const json::Value v = obj[key];
    if (v.isEmpty())
        return PackInfoPartial::TIME_INVALID;
    if (!v.isInt())
        throw wrongMember(key, "is not a whole number");
    // Only the marker is refused; any other 64-bit time is accepted, negative ones included.
    if (v.asInt() == PackInfoPartial::TIME_INVALID)
        throw wrongMember(key, "is out of range");
    return v.asInt();
}

std::string wireText(const json::Object& obj, const char* key)
{
    const json::Value v = obj[key];
    // Only a missing member gives the marker. A present but empty string is returned as it is, so
    // a peer can clear a text.
    if (v.isEmpty())
        return PackInfoPartial::STR_INVALID;
    if (!v.isString())
        throw wrongMember(key, "is not a string");
    return v.asString();
}

} // namespace

// No real title, folder or id begins with a control character.
const std::string PackInfoPartial::STR_INVALID("\x01<unchanged>");

PackInfoPartial::PackInfoPartial(long docCount, long letterPageCount, long pageCount, std::int64_t submitTime,
                                 std::int64_t receivedTime, std::string title, std::string statusText, UseInfos users,
                                 std::string cfgId)
    : docCount(docCount),
      letterPageCount(letterPageCount),
      pageCount(pageCount),
      submitTime(submitTime),
      receivedTime(receivedTime),
      title(std::move(title)),
      statusText(std::move(statusText)),
      users(std::move(users)),
      cfgId(std::move(cfgId))
{
}

// A partial built from a blob has 0 or empty text where the blob lacks a field, not markers;
// uploadSession is the exception.
PackInfoPartial::PackInfoPartial(const json::Object& blob, std::int64_t maxLockAgeSecs, std::int64_t now)
{
    readFields(blob, maxLockAgeSecs, now);
}

PackInfoPartial PackInfoPartial::fromStoredBlob(std::string_view bytes, std::int64_t maxLockAgeSecs, std::int64_t now)
{
    PackInfoPartial partial;
    // The direct reader is tried first. If it returns false, the whole blob is parsed as JSON and
    // the result replaces the partial entirely, so nothing the first attempt may have filled in
    // remains. Errors from that parse reach the caller.
    if (!readStoredBlob(bytes, maxLockAgeSecs, now, partial))
        partial = PackInfoPartial(json::strToObject(bytes.data(), bytes.size()), maxLockAgeSecs, now);
    return partial;
}

void PackInfoPartial::writeFields(json::Object& obj) const
{
    putLong(obj, KEY_DOCS, docCount);
    putLong(obj, KEY_LETTER_PAGES, letterPageCount);
    putLong(obj, KEY_PAGES, pageCount);
    putTime(obj, KEY_SUBMIT, submitTime);
    putTime(obj, KEY_RECEIVED, receivedTime);
    putText(obj, KEY_TITLE, title);
    putText(obj, KEY_STATUS_TEXT, statusText);
    putText(obj, KEY_CFG, cfgId);
    // A stored blob leaves a cleared one out; an update that clears it says so (toJson).
    if (!uploadSession.empty())
        putText(obj, KEY_UPLOAD_SESSION, uploadSession);
    // An empty list is left out, and readFields gets an empty array for the missing key.
    if (!users.empty())
        obj[KEY_USERS] = users.toJson();
}

void PackInfoPartial::readFields(const json::Object& obj, std::int64_t maxLockAgeSecs, std::int64_t now)
{
    docCount = getLong(obj, KEY_DOCS);
    letterPageCount = getLong(obj, KEY_LETTER_PAGES);
    pageCount = getLong(obj, KEY_PAGES);
    submitTime = getTime(obj, KEY_SUBMIT);
    receivedTime = getTime(obj, KEY_RECEIVED);
    title = getText(obj, KEY_TITLE);
    statusText = getText(obj, KEY_STATUS_TEXT);
    cfgId = getText(obj, KEY_CFG);
    uploadSession = getText(obj, KEY_UPLOAD_SESSION);
    // A blob without a session must load as the marker rather than as empty text, because toJson
    // writes an empty one explicitly, as a request to clear it.
    if (uploadSession.empty())
        uploadSession = STR_INVALID;
    // The age limit and the current time are passed on so that old use records can be dropped
    // while loading.
    users = UseInfos::fromJson(obj[KEY_USERS].asArraySafe(), maxLockAgeSecs, now);
}

// Id, folder, status and time are not part of this object, so whoever stores it must keep them
// separately.
json::Object PackInfoPartial::dbSerialize() const
{
    json::Object obj;
    writeFields(obj);
    return obj;
}

// Completes a partial update: fields that were set win, marked ones take the stored value. With a
// new title and a marked docCount over a stored docCount of 3, the result has the new title and 3
// documents.
void PackInfoPartial::updateFromDB(const json::Object& blob, std::int64_t maxLockAgeSecs, std::int64_t now)
{
    const PackInfoPartial stored(blob, maxLockAgeSecs, now);
    if (docCount == LONG_INVALID)
        docCount = stored.docCount;
    if (letterPageCount == LONG_INVALID)
        letterPageCount = stored.letterPageCount;
    if (pageCount == LONG_INVALID)
        pageCount = stored.pageCount;
    if (submitTime == TIME_INVALID)
        submitTime = stored.submitTime;
    if (receivedTime == TIME_INVALID)
        receivedTime = stored.receivedTime;
    if (title == STR_INVALID)
        title = stored.title;
    if (statusText == STR_INVALID)
        statusText = stored.statusText;
    if (cfgId == STR_INVALID)
        cfgId = stored.cfgId;
    // An empty session is not the marker, so a request to clear it survives the merge, and
    // writeFields then leaves the key out. If the blob has no session either, the marker stays.
    if (uploadSession == STR_INVALID)
        uploadSession = stored.uploadSession;
    // Use records are not merged: the stored list replaces the one in this object, so a caller
    // that needs the update's own records must take them before this call.
    users = stored.users;
}

// The upload session is not checked, because readFields leaves the marker there for a mailing
// without one and a complete record would otherwise fail.
bool PackInfoPartial::partialValid() const noexcept
{
    return docCount != LONG_INVALID && letterPageCount != LONG_INVALID && pageCount != LONG_INVALID
        && submitTime != TIME_INVALID && receivedTime != TIME_INVALID && title != STR_INVALID
        && statusText != STR_INVALID && cfgId != STR_INVALID;
}

// The starting point for the shorter constructors, which then set just the fields they were given.
// It has to be callable before the object exists, as they pass its result to another constructor.
PackInfoPartial PackInfo::unchanged()
{
    return PackInfoPartial(LONG_INVALID, LONG_INVALID, LONG_INVALID, TIME_INVALID, TIME_INVALID, STR_INVALID,
                           STR_INVALID, UseInfos(), STR_INVALID);
}

PackInfo::PackInfo(std::string id, std::string folder, std::string title)
    : PackInfo(std::move(id), std::move(folder), LONG_INVALID, TIME_INVALID, unchanged())
{
    setTitle(std::move(title));
}

// Changes the page and document counts alone; folder, status, time and texts stay marked as
// unchanged.
PackInfo::PackInfo(std::string id, long docCount, long letterPageCount, long pageCount)
    : PackInfo(std::move(id), STR_INVALID, LONG_INVALID, TIME_INVALID, unchanged())
{
    this->docCount = docCount;
    this->letterPageCount = letterPageCount;
    this->pageCount = pageCount;
}

PackInfo::PackInfo(std::string id, long status, std::string folder, std::string title, std::int64_t time)
    : PackInfo(std::move(id), std::move(folder), status, time, unchanged())
{
    setTitle(std::move(title));
}

// The use records are set in the body because unchanged() supplies an empty list.
PackInfo::PackInfo(std::string id, UseInfos users, long status, std::string folder, std::string title)
    : PackInfo(std::move(id), std::move(folder), status, TIME_INVALID, unchanged())
{
    setTitle(std::move(title));
    this->users = std::move(users);
}

PackInfo::PackInfo(std::string id, std::string folder, long status, long docCount, long letterPageCount,
                   long pageCount, std::int64_t time, std::int64_t submitTime, std::int64_t receivedTime,
                   std::string title, std::string statusText, UseInfos users, std::string cfgId)
    : PackInfo(std::move(id), std::move(folder), status, time,
               PackInfoPartial(docCount, letterPageCount, pageCount, submitTime, receivedTime, std::move(title),
                               std::move(statusText), std::move(users), std::move(cfgId)))
{
}

// The other constructors with arguments shown here all end in this one. Status comes after folder
// here but before it in the constructor that takes a time as its last argument.
PackInfo::PackInfo(std::string id, std::string folder, long status, std::int64_t time, PackInfoPartial partial)
    : PackInfoPartial(std::move(partial)), id(std::move(id)), folder(std::move(folder)), status(status), time(time)
{
}

// Tells whether the record can stand alone, without a stored one to fill its gaps. Neither the
// upload session nor the use records count.
bool PackInfo::allValid() const noexcept
{
    return folderValid() && status != LONG_INVALID && time != TIME_INVALID && partialValid();
}

json::Object PackInfo::toJson() const
{
    json::Object obj;
    // The id is written without a marker test, since fromJson requires it.
    obj[KEY_ID] = id;
    putText(obj, KEY_FOLDER, folder);
    putLong(obj, KEY_STATUS, status);
    putTime(obj, KEY_TIME, time);
    writeFields(obj);
    // writeFields skips an empty session, which the receiver would read as "unchanged", so the
    // cleared state is written here explicitly.
    if (uploadSession.empty())
        obj[KEY_UPLOAD_SESSION] = "";
    return obj;
}

// Reads a peer's record strictly: a missing id or a member of the wrong type or range throws and
// no record is returned. Other missing members become markers, so a record written by toJson keeps
// its "unchanged" fields.
PackInfo PackInfo::fromJson(const json::Object& obj)
{
    PackInfo info;
    info.id = obj[KEY_ID].asString();
    info.folder = wireText(obj, KEY_FOLDER);
    info.status = wireLong(obj, KEY_STATUS);
    info.time = wireTime(obj, KEY_TIME);
    info.docCount = wireLong(obj, KEY_DOCS);
    info.letterPageCount = wireLong(obj, KEY_LETTER_PAGES);
    info.pageCount = wireLong(obj, KEY_PAGES);
    info.submitTime = wireTime(obj, KEY_SUBMIT);
    info.receivedTime = wireTime(obj, KEY_RECEIVED);
    info.title = wireText(obj, KEY_TITLE);
    info.statusText = wireText(obj, KEY_STATUS_TEXT);
    info.cfgId = wireText(obj, KEY_CFG);
    info.uploadSession = wireText(obj, KEY_UPLOAD_SESSION);
    // Use records travel as the server stored them; only the server drops old ones.
    const json::Value users = obj[KEY_USERS];
    // Without the member the list stays as the default constructor left it. No age limit is
    // applied here, unlike in readFields.
    if (!users.isEmpty())
        info.users = UseInfos::fromWire(users);
    return info;
}

} // namespace Ipc
