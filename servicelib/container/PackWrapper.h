#pragma once

#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;

// Writes and reads a mailing container file (docs/formats/container.md): the data of
// every page, the mailing's metadata and an XML index that names, locates and checksums
// each of them.
//
// A writer (purpose with bit 0 set) receives pages through savePage, as the page saver of
// a copy, and ends with finalizeOutput. A reader (bit 0 clear) loads the index at
// construction and serves pages synchronously through requestPageData and the metadata
// through inputFullMeta; every blob is checked against its CRC-32 before it is handed on.
//
// Nothing here throws for file problems: a failure is logged and leaves the wrapper
// failed for good (later pages are dropped and finalizeOutput gives false). A writer that
// fails removes its unfinished file. One thread at a time uses a wrapper.
class PackWrapper : public PageLoaderI, public PageSaverI {
public:
    struct BinInf {
        std::string name;
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        std::string role;
        std::uint32_t crc = 0;
        std::string document;
    };

    enum Purpose : int {
        Import = 0,
        Export = 1,
        Failed = 255,
    };

    static const char* const VL_JOBMETADATA;
    static const char* const TAG_VELLOMAR;
    static const char* const TAG_BRINDLEX;
    static const char* const TAG_BRINDLEX_ID;
    static const char* const TAG_BRINDLEX_ITEMS;
    static const char* const TAG_BRINDLEX_TITLE;

    // How a writer makes its file: Replace truncates whatever is there (a caller's own
    // file written again); Exclusive creates a new file private to the account and fails
    // when the name is taken, so nothing already there (a planted link) is written
    // through — for files in shared places, such as the upload's temporary container.
    enum class Create { Replace, Exclusive };

    PackWrapper(boost::filesystem::path file, Purpose purpose, std::string packId, Create create = Create::Replace);
    ~PackWrapper() override;
    PackWrapper(const PackWrapper&) = delete;
    PackWrapper& operator=(const PackWrapper&) = delete;

    // Serves the page at once, inside the call. A page missing from the index fails the
    // wrapper and the callback is not called; a page that cannot be read or does not
    // match its checksum gives the callback an empty buffer.
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override;

    // Appends one page blob; dropped once the wrapper has failed.
    void savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data) override;

    // Appends the metadata blob, the index and the trailer, and closes the file. True on
    // success; false once the wrapper has failed.
    bool finalizeOutput(const SharedMemBuffer& metadata);

    // The metadata blob of a read container (empty when missing or damaged).
    SharedMemBuffer inputFullMeta();

    bool outputFinalished() const { return okSoFar() && finalized_; }
    std::size_t szBins() const { return items_.size(); }
    const std::string& packId() const { return importedPackId_; }
    const boost::filesystem::path& pthFile() const { return path_; }

protected:
    bool okSoFar() const { return purpose_ != Failed; }
    // Fails the wrapper for good; a writer's unfinished file is removed.
    void onFailure();
    bool onFailureRetFalse();

private:
    // A candidate layout's answer: where the index lies and the base of its offsets.
    struct IndexPlace {
        std::uint64_t start = 0;
        std::uint64_t length = 0;
        std::uint64_t base = 0;
    };

    void createOutputFile(Create create);
    void loadImportFile();
    // Detects the layout and reads the index; gives false (logged) when none fits.
    bool loadXmlPosSize(const unsigned char* probe, std::string& lastXmlError);
    bool readIndexAt(const IndexPlace& place, std::string& lastXmlError, bool& readFailed);
    bool importBrindlex(const TiXmlDocument& doc, std::uint64_t base);
    bool writeBlob(const std::string& name, const std::string& role, const std::string& docId,
                   const SharedMemBuffer& data);
    SharedMemBuffer readBlob(const BinInf& item);
    bool readAt(std::uint64_t offset, void* out, std::uint64_t size);
    void closeFile();

    boost::filesystem::path path_;
    Purpose purpose_;
    const bool writer_;
    bool finalized_ = false;
    std::uint64_t writePos_ = 0;
    std::uint64_t fileSize_ = 0;
    std::fstream file_;
    std::vector<std::unique_ptr<BinInf>> items_;
    std::string importedPackId_;
};
