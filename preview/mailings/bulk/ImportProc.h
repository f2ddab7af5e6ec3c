#pragma once

#include "preview/mailings/bulk/BulkProc.h"

#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLMeta/procs/ImportPackProc.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace bulk {

// Reads mailing files into the database, one after the other: each file is read and
// checked whole (nothing is sent for a file that fails), then its mailing is looked up;
// an existing one is overwritten only when the user says OK to the question (asked on
// the GUI thread; the answer comes back to the connection's thread, so other replies of
// the connection keep flowing meanwhile). An overwritten mailing shows as "Creating New"
// while its pages are copied; an import that ends before its save (failed, cancelled)
// gives it back the status, folder and title it had. A mailing queued or being sent
// (-3, -2) is stored as submitted (-1). When all are in, the windows of the imported
// mailings close and the list shows the first one's folder.
class ImportProc : public BulkProc {
public:
    static constexpr const char* FAILED = "Import failed!\n";

    class ImportPackDlgProc;

    ImportProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui,
               std::deque<std::string> files);

    // Starts the first file on the connection's thread.
    void start();

    // The connection's thread (tests read them once the import has ended).
    std::vector<std::string> importedIds() const;

    using BulkProc::visit;
    void visit(Ipc::DB::GetPackInfo& cmd) override;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;
    void visit(Ipc::DB::SavePack& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    // "Error reading import file \"<path>\"".
    static std::string readError(const std::string& path);
    // The overwrite question for an existing mailing; holders names who else has it.
    static std::string overwriteQuestion(const Ipc::PackInfo& existing, const std::string& holders);

private:
    bool step(const std::string& text);
    bool startNext();
    void next();
    void finish();
    // before: the summary of the mailing the file overwrites, none when it is new.
    void onAnswer(bool ok, const std::shared_ptr<ImportPackDlgProc>& file, const std::optional<Ipc::PackInfo>& before);
    void importFile(const std::shared_ptr<ImportPackDlgProc>& file);
    // Gives the mailings marked "Creating New" and not saved their summary back.
    void restoreOverwritten();

    // The connection's I/O thread only.
    std::deque<std::string> queue_;
    std::shared_ptr<ImportPackDlgProc> current_;
    std::vector<std::string> imported_;
    std::string firstFolder_;
    std::map<std::string, Ipc::PackInfo> overwritten_;

    const std::int64_t files_;
    std::atomic<std::int64_t> steps_{0};
    std::atomic<std::int64_t> queued_;
};

// The import of one file, reporting each page to its ImportProc, whose count of
// outstanding commands holds each page from its SetData until the reply.
class ImportProc::ImportPackDlgProc : public ImportPackProc {
public:
    ImportPackDlgProc(Ipc::SvcProxy& proxy, const std::string& path, std::shared_ptr<ImportProc> owner);

    const std::string& path() const noexcept { return path_; }

    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override;
    void savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data) override;
    using ImportPackProc::visit;
    void visit(Ipc::DB::SetData& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    bool step();

private:
    const std::string path_;
    // "Importing" and the file's name.
    const std::string reading_;
    const std::shared_ptr<ImportProc> owner_;
};

} // namespace bulk
