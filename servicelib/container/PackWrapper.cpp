/*
 * Appends pages and metadata to one container file with an XML index, and reads such files back in
 * three layouts. A writer records each blob in items_ at writePos_; finalizeOutput then adds the
 * metadata, prints items_ as XML and ends with the position of that XML. A reader parses the index
 * in the constructor, fills items_ from it and later seeks to single blobs on request. Failure is
 * kept in purpose_ and is final, and pages have to be saved before finalizeOutput.
 */
#include "servicelib/container/PackWrapper.h"

#include "servicelib/container/ContainerFormat.h"
#include "servicelib/container/LittleEndian.h"
#include "shared/foundation/Crc32.h"
#include "shared/foundation/Log.h"

#include <boost/filesystem/operations.hpp>
#include <tinyxml.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <charconv>
#include <cstring>
#include <limits>

const char* const PackWrapper::VL_JOBMETADATA = "DDT440001.TDD";
const char* const PackWrapper::TAG_VELLOMAR = "vellomar";
const char* const PackWrapper::TAG_BRINDLEX = "brindlex";
const char* const PackWrapper::TAG_BRINDLEX_ID = "id";
const char* const PackWrapper::TAG_BRINDLEX_ITEMS = "items";
const char* const PackWrapper::TAG_BRINDLEX_TITLE = "subject";

namespace {

std::uint32_t crcOf(const unsigned char* data, std::uint64_t size)
{
    return Compress::crc32(0, data, static_cast<std::size_t>(size));
}

// A decimal attribute of the index; absent or malformed reads as 0, as does a number
// too large for the field (its blob then fails its read or checksum).
template <typename Number>
Number decimalAttribute(const TiXmlElement& element, const char* name)
{
    const char* text = element.Attribute(name);
    if (!text)
        return 0;
    Number value = 0;
    const char* end = text + std::strlen(text);
    // from_chars takes no leading blank or sign, and the test of last rejects trailing text: "12"
    // gives 12, while " 12" and "12x" give 0.
    auto [last, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || last != end)
        return 0;
    return value;
}

std::string textAttribute(const TiXmlElement& element, const char* name)
{
    const char* text = element.Attribute(name);
    return text ? std::string(text) : std::string();
}

void logWarning(const auto&... parts)
{
    Log::Lock lock(LogPriority::Warning);
    std::ostream& line = lock.logStreamLine();
    (line << ... << parts);
    line << std::endl;
}

} // namespace

// writer_ is taken from the argument once and stays const: Failed is 255 and has bit 0 set too, so
// after a failure purpose_ can no longer tell a writer from a reader.
PackWrapper::PackWrapper(boost::filesystem::path file, Purpose purpose, std::string packId, Create create)
    : PageSaverI(std::move(packId)), path_(std::move(file)), purpose_(purpose), writer_((purpose & 1) != 0)
{
    if (writer_)
        createOutputFile(create);
    else
        loadImportFile();
}

PackWrapper::~PackWrapper() = default;

void PackWrapper::onFailure()
{
    purpose_ = Failed;
    // A stream that is not open ends the work here: the file never opened, an earlier failure
    // closed it, or the writer had finished, and then its complete file stays on disk.
    if (!file_.is_open())
        return;
    file_.close();
    // An unfinished container is of no use to anyone; this includes one whose write
    // failed half-way, which would otherwise stay behind as a corrupt file.
    if (writer_) {
        boost::system::error_code ignored;
        boost::filesystem::remove(path_, ignored);
    }
}

bool PackWrapper::onFailureRetFalse()
{
    onFailure();
    return false;
}

void PackWrapper::closeFile()
{
    file_.close();
    // The bad bit makes later writes on the stream fail, so a savePage or finalizeOutput that
    // follows a finished container ends in onFailure without touching the file.
    file_.setstate(std::ios::badbit);
}

// ---- writing ----

void PackWrapper::createOutputFile(Create create)
{
    if (create == Create::Replace) {
        file_.open(path_, std::ios::out | std::ios::binary | std::ios::trunc);
    } else if (const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
        file_.open(path_, std::ios::out | std::ios::binary);
        // onFailure skips a file whose stream never opened, so the empty file just created is
        // removed here.
        if (!file_.is_open())
            ::unlink(path_.c_str());
    }
    if (!file_.is_open()) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Mailing wrapper failed to create file " << path_ << std::endl;
        onFailure();
    }
}

// Lists the blob in items_ before its bytes are written, so after a failed write items_ names a
// blob the file does not fully hold. The callers fail the wrapper on false, which keeps such an
// index from being written.
bool PackWrapper::writeBlob(const std::string& name, const std::string& role, const std::string& docId,
                            const SharedMemBuffer& data)
{
    // The index keeps 32 bits of length: a larger blob would make a container that
    // reads back wrong, so it is refused before a byte is written.
    if (data.size() > container::kMaxBlobSize)
        return false;
    auto item = std::make_unique<BinInf>();
    item->name = name;
    item->offset = writePos_;
    item->length = static_cast<std::uint32_t>(data.size());
    item->role = role;
    item->crc = crcOf(data.data(), data.size());
    item->document = docId;
    items_.push_back(std::move(item));
    writePos_ += data.size();
    file_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file_);
}

void PackWrapper::savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data)
{
    if (!okSoFar())
        return;
    // The bytes go out exactly as given. The reader recognises this layout by the letters "TE" at
    // byte 0, so the first blob saved has to begin with them, as the output of zipDbData does.
    if (!writeBlob(pageId, container::kRolePage, docId, data)) {
        logWarning("Mailing wrapper failed to save page data to ", path_);
        onFailure();
    }
}

bool PackWrapper::finalizeOutput(const SharedMemBuffer& metadata)
{
    if (!okSoFar())
        return false;
    if (!writeBlob(VL_JOBMETADATA, container::kRoleFramework, std::string(), metadata)) {
        logWarning("Mailing wrapper failed to save mailing metadata to ", path_);
        return onFailureRetFalse();
    }

    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration(container::kXmlVersion, container::kXmlEncoding, container::kXmlStandalone));
    auto* root = new TiXmlElement(TAG_VELLOMAR);
    doc.LinkEndChild(root);
    auto* brindlex = new TiXmlElement(TAG_BRINDLEX);
    root->LinkEndChild(brindlex);
    brindlex->SetAttribute(TAG_BRINDLEX_ID, savedPackId());
    // The count includes the metadata blob, so three pages give 4. importBrindlex does not read it
    // back but takes the elements it finds.
    brindlex->SetAttribute(TAG_BRINDLEX_ITEMS, std::to_string(items_.size()));
    for (const auto& item : items_) {
        auto* element = new TiXmlElement(container::kTagItem);
        brindlex->LinkEndChild(element);
        element->SetAttribute(container::kAttrName, item->name);
        element->SetAttribute(container::kAttrOffset, std::to_string(item->offset));
        element->SetAttribute(container::kAttrLength, std::to_string(item->length));
        element->SetAttribute(container::kAttrRole, item->role);
        element->SetAttribute(container::kAttrCrc, std::to_string(item->crc));
        if (item->role == container::kRolePage)
            element->SetAttribute(container::kAttrDocument, item->document);
    }
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    file_.write(printer.CStr(), static_cast<std::streamsize>(printer.Size()));
    if (!file_) {
        logWarning("Mailing wrapper failed to save bin offsetts to ", path_);
        return onFailureRetFalse();
    }

    unsigned char trailer[container::kTrailerSize];
    // writePos_ counts blobs only, not the XML, so it still holds the index position: pages of 100
    // and 50 bytes and 30 bytes of metadata give 180, and the reader takes the text from there up
    // to the last 8 bytes.
    le::putU64(trailer, writePos_);
    file_.write(reinterpret_cast<const char*>(trailer), sizeof trailer);
    // Buffered bytes can still fail on their way to the disk: only a flushed and closed
    // file counts as written.
    file_.flush();
    if (file_)
        file_.close();
    if (!file_) {
        logWarning("Mailing wrapper failed to save final offset to ", path_);
        return onFailureRetFalse();
    }
    closeFile();
    finalized_ = true;
    return true;
}

// ---- reading ----

bool PackWrapper::readAt(std::uint64_t offset, void* out, std::uint64_t size)
{
    // Written as a subtraction because offset + size could wrap; the first test keeps the
    // subtraction from going below zero. In a file of 100 bytes, 40 bytes at 60 fit and 41 do not.
    if (!file_.is_open() || offset > fileSize_ || size > fileSize_ - offset)
        return false;
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    const bool complete = file_ && static_cast<std::uint64_t>(file_.gcount()) == size;
    file_.clear();
    return complete;
}

void PackWrapper::loadImportFile()
{
    file_.open(path_, std::ios::in | std::ios::binary);
    if (!file_.is_open()) {
        const int error = errno;
        logWarning("Failed to open for import file ", path_, ". System error code ", error);
        onFailure();
        return;
    }
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    fileSize_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;

    unsigned char probe[container::kProbeSize];
    // Success also proves that the file has at least kProbeSize bytes, which the subtraction of
    // the trailer size in loadXmlPosSize relies on.
    if (!readAt(0, probe, sizeof probe)) {
        const int error = errno;
        logWarning("Failed to read first bytes from file ", path_, ". Import failed, system error code ", error);
        onFailure();
        return;
    }
    std::string lastXmlError;
    loadXmlPosSize(probe, lastXmlError);
}

// Tries the layouts in turn. readIndexAt gives true for a parsed index, which ends the search;
// false with readFailed set when the wrapper has failed already; and plain false for text that
// does not parse, after which the next test gets its chance. True does not promise usable content,
// since importBrindlex may have failed the wrapper.
bool PackWrapper::loadXmlPosSize(const unsigned char* probe, std::string& lastXmlError)
{
    auto abort = [&](const char* head, const char* tail) {
        logWarning(head, path_, tail);
        logWarning("Failed to parse file ", path_, ". Import failed. ", lastXmlError);
        return onFailureRetFalse();
    };
    const char* const corrupt = ". Possible file corruption";
    bool readFailed = false;
    unsigned char number[8];

    // These bytes hold no "TE" at 0 or 8, so a legacy file whose index does not parse matches
    // neither test below and ends in the last abort.
    if (std::memcmp(probe, container::kLegacyMagic, container::kProbeSize) == 0) {
        if (!readAt(container::kLegacyLengthOffset, number, 4))
            return abort("Failed to read id from import file ", corrupt);
        const std::uint64_t base = container::kLegacyBaseBeforeLength + le::getU32(number);
        const std::uint64_t tail = fileSize_ - container::kLegacyTailSize; // size >= 30 here
        if (!readAt(tail, number, 8) || le::getI64(number) < 0)
            return abort("Failed to read valid meta position (-1) from import file ", corrupt);
        const auto relative = static_cast<std::uint64_t>(le::getI64(number));
        // With L = 9 the base is 40. In a file of 1000 bytes the tail begins at 972, so a relative
        // position of 500 gives start 540 and length 432. A position beyond the tail is replaced
        // by the last byte before it, which keeps the range inside the file. Testing base first
        // keeps tail - base from wrapping.
        const std::uint64_t start = (base > tail || relative > tail - base) ? tail - 1 : base + relative;
        if (readIndexAt({start, tail - start, base}, lastXmlError, readFailed) || readFailed)
            return !readFailed;
    }

    if (std::memcmp(probe, container::kPageDataLead, 2) == 0) {
        const std::uint64_t trailerAt = fileSize_ - container::kTrailerSize;
        if (!readAt(trailerAt, number, 8))
            return abort("Failed to read meta offset from import file ", corrupt);
        const std::int64_t start = le::getI64(number);
        // A position out of range is no abort, because "TE" at byte 0 can also be the low bytes of
        // a leading offset: 17748 is 0x4554, stored as 'T', 'E'. Such a file still has to reach
        // the next test.
        if (start >= 0 && static_cast<std::uint64_t>(start) < trailerAt) {
            const auto s = static_cast<std::uint64_t>(start);
            if (readIndexAt({s, trailerAt - s, 0}, lastXmlError, readFailed) || readFailed)
                return !readFailed;
        }
    }

    if (std::memcmp(probe + container::kLeadingOffsetPageStart, container::kPageDataLead, 2) == 0) {
        const std::int64_t start = le::getI64(probe);
        if (start < 0 || static_cast<std::uint64_t>(start) >= fileSize_)
            return abort("Failed to find meta in import file ", corrupt);
        const auto s = static_cast<std::uint64_t>(start);
        // This layout has no trailer, so the index runs to the end of the file. Its offsets count
        // from the start of the file, hence base 0.
        if (readIndexAt({s, fileSize_ - s, 0}, lastXmlError, readFailed) || readFailed)
            return !readFailed;
    }

    return abort("Failed to find meta in import file ", corrupt);
}

bool PackWrapper::readIndexAt(const IndexPlace& place, std::string& lastXmlError, bool& readFailed)
{
    // TinyXML steps over a UTF-8 lead byte by the length the byte announces, without
    // looking at the bytes it skips, so a lead byte just before the end of the text took
    // it up to three bytes past the terminator. The text ends in enough NULs that every
    // such step lands on one.
    constexpr std::size_t kParserOverstep = 8;
    std::string xml(place.length + kParserOverstep, '\0');
    if (!readAt(place.start, xml.data(), place.length)) {
        const int error = errno;
        logWarning("Failed to read from file ", path_, ". Import failed, system error code ", error);
        onFailure();
        readFailed = true;
        return false;
    }
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    if (doc.Error()) {
        lastXmlError = doc.ErrorDesc();
        return false;
    }
    // A parsed index ends the search, whether or not its content is usable.
    importBrindlex(doc, place.base);
    return true;
}

bool PackWrapper::importBrindlex(const TiXmlDocument& doc, std::uint64_t base)
{
    const TiXmlElement* root = doc.FirstChildElement(TAG_VELLOMAR);
    const TiXmlElement* brindlex = root ? root->FirstChildElement(TAG_BRINDLEX) : nullptr;
    if (!brindlex) {
        logWarning("Invalid metadata in imported file. Missing brindlex element!");
        return onFailureRetFalse();
    }
    const char* id = brindlex->Attribute(TAG_BRINDLEX_ID);
    if (!id) {
        logWarning("Invalid metadata in imported file. Missing mailing id!");
        return onFailureRetFalse();
    }
    importedPackId_ = id;
    for (const TiXmlElement* element = brindlex->FirstChildElement(container::kTagItem); element;
         element = element->NextSiblingElement(container::kTagItem)) {
        auto item = std::make_unique<BinInf>();
        item->name = textAttribute(*element, container::kAttrName);
        item->role = textAttribute(*element, container::kAttrRole);
        item->document = textAttribute(*element, container::kAttrDocument);
        // Offsets become absolute here: 200 in the index with base 40 is kept as 240. A saturated
        // value exceeds fileSize_, so readBlob refuses it.
        const auto offset = decimalAttribute<std::uint64_t>(*element, container::kAttrOffset);
        // Saturate instead of wrapping: a wrapped offset could point at another blob.
        item->offset = offset > std::numeric_limits<std::uint64_t>::max() - base ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : offset + base;
        item->length = decimalAttribute<std::uint32_t>(*element, container::kAttrLength);
        item->crc = decimalAttribute<std::uint32_t>(*element, container::kAttrCrc);
        items_.push_back(std::move(item));
    }
    return true;
}

// Gives an empty buffer when range, read or checksum fails, but leaves the wrapper usable, so one
// damaged blob does not stop the others from being read.
SharedMemBuffer PackWrapper::readBlob(const BinInf& item)
{
    // Bounds come before the allocation: the index is outside input.
    if (item.offset > fileSize_ || item.length > fileSize_ - item.offset) {
        logWarning("Failed to read binary ", item.name, " from import file");
        return {};
    }
    SharedMemBuffer blob = SharedMemBuffer::allocate(item.length);
    if (!readAt(item.offset, blob.data(), item.length)) {
        logWarning("Failed to read binary ", item.name, " from import file");
        return {};
    }
    if (crcOf(blob.data(), blob.size()) != item.crc) {
        logWarning("Failed to verify binary ", item.name, " from import file");
        return {};
    }
    return blob;
}

// Bypasses the queue of PageLoaderI: nothing is put in waiting_, so the done() of a walk comes
// from closeWalk.
void PackWrapper::requestPageData(const std::string& docId, const std::string& pageId, PageFunc func)
{
    for (const auto& item : items_) {
        // The document is part of the key, so two documents may use the same page id; of exact
        // duplicates the first wins.
        if (item->name == pageId && item->document == docId) {
            func(readBlob(*item));
            return;
        }
    }
    logWarning("Cannot find requested binary in imported file ", path_, ". Doc ", docId, ", page ", pageId);
    // This closes the file, so later requests for pages that are indexed hand out empty buffers.
    onFailure();
}

SharedMemBuffer PackWrapper::inputFullMeta()
{
    for (const auto& item : items_) {
        // A role other than "page" is enough, even a missing one, which was read as an empty
        // string; the first such item is used.
        if (item->role != container::kRolePage)
            return readBlob(*item);
    }
    logWarning("Cannot find binary metadata in imported file ", path_);
    onFailure();
    return {};
}
