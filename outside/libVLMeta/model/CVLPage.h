#pragma once

#include "shared/foundation/SharedMemBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Cfg {
class ExtractPreset;
}
namespace vlmeta {
class PageExtraction;
}
class PageRenderProc;

// One page of a document: its stored name, its colour flag, the letterhead page laid
// over it, and a slot for its decoded data. The data slot is guarded by a mutex because
// detached page loaders may still fill it while the owner releases it; everything else
// belongs to the thread that uses the mailing.
class CVLPage : public std::enable_shared_from_this<CVLPage> {
public:
    struct Overlay {
        std::string docId;
        std::string page;
        bool onTop = false;
        bool operator==(const Overlay&) const = default;
    };

    static std::shared_ptr<CVLPage> create(std::string name);

    CVLPage(const CVLPage&) = delete;
    CVLPage& operator=(const CVLPage&) = delete;

    const std::string& name() const noexcept { return name_; }
    // A copy with the same name, flags and overlay; the data slot is shared content.
    std::shared_ptr<CVLPage> clone() const;

    bool colour = false;
    // Loaded only as the source of another page's records, not to be shown itself.
    bool notRenderNow = false;
    std::optional<Overlay> letterhead;

    // A rectangle in 0.01 mm from the page's left and top.
    struct Rect {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Rect&) const = default;
    };
    // (0, 0, frame width, frame height) of the loaded page's header; false when the page is
    // not loaded, its header cannot be read or its frame is empty. Defined by the page layer.
    bool bounds(Rect& out) const;

    bool loaded() const;
    // Asks the procedure for this page's data, stored under the document `docId`; the
    // procedure renders the page when it has arrived (at once when it is loaded). Defined
    // by the procedures layer.
    void requestData(PageRenderProc& proc, const std::string& docId);
    // Drops the data; the next use loads it again.
    void release();
    void setData(SharedMemBuffer data);
    // The data, empty when not loaded.
    SharedMemBuffer data() const;

    // Prepares the text extraction of this page for a document preset (replacing an
    // earlier one). Defined by the page layer of the library, which does the work.
    void setupExtraction(const Cfg::ExtractPreset& preset);
    // The same with a preset shared by the pages of one run (see PageExtraction).
    void setupExtraction(std::shared_ptr<const Cfg::ExtractPreset> preset);
    // The extraction set up last, or null.
    vlmeta::PageExtraction* pExtraction() const noexcept { return extraction_.get(); }

private:
    explicit CVLPage(std::string name) : name_(std::move(name)) {}

    std::string name_;
    mutable std::mutex dataMutex_;
    SharedMemBuffer data_;
    std::shared_ptr<vlmeta::PageExtraction> extraction_;
};
