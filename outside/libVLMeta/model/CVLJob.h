#pragma once

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLLetter.h"

#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLDB/UseInfo.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/LetterheadInf.h"
#include "servicelib/cfg/PackPreset.h"
#include "servicelib/cfg/SmallParts.h"
#include "shared/foundation/SharedMemBuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class PageLoaderI;
class PageSaverI;

// Values of a mailing that its preset copy does not hold.
struct JobOptions {
    std::string userEmail;
    std::string poCode;
    // Priority delivery: 0 off, 1 chosen, 2 offered but not chosen, 3 always, 4 never.
    int priority = 0;
    bool noGroup = false;
    // Not submitted before this time (seconds since 1970; 0 none).
    std::int64_t releaseTime = 0;

    bool operator==(const JobOptions&) const = default;
};

// A mailing: its documents (letters, attachments, letterheads), its letters, the copies
// of the document preset and mailing preset it was made with, and its summary values.
//
// One thread at a time uses a job (page data slots excepted, see CVLPage). Documents are
// shared only inside the job: Clone and mergeWith copy them.
//
// The serialised form (serialize, and the reading constructor) is compact UTF-8 JSON
// with a fixed member order, so writing what was read gives the same bytes.
class CVLJob {
public:
    static constexpr int FORMAT_VERSION = 1;
    // Documents, letters and pages a mailing may hold in total (letters count once they
    // are stored, that is after an extraction, a merge or a deletion). One command frame
    // carries at most 10 MiB of metadata; a page takes at least some 25 bytes of it and a
    // letter with its fields about 100, so 100,000 items is about what one frame carries
    // in practice. Growing past it throws vlmeta::MailingTooLarge; see storedItemCount.
    static constexpr std::size_t MAX_ITEMS = 100000;
    // Above this size serialize logs a warning: the command frame holds 10 MiB.
    static constexpr std::uint64_t WARN_META_SIZE = 8u << 20;
    static constexpr std::int32_t STATUS_NEW = 100;
    static constexpr const char* FOLDER_NEW = "new";

    std::string id, title, folder = FOLDER_NEW, statusText, closingText, userCfgId, creatorCfgId;
    std::int32_t status = STATUS_NEW;
    std::int64_t timeStamp = 0, submitTime = 0, receivedTime = 0;
    bool autoSubmit = false;
    Cfg::PackPreset packPreset;
    JobOptions opts;

    // A new mailing with a fresh id, stamped now.
    CVLJob();
    explicit CVLJob(const std::string& name);
    // A mailing read from its metadata bytes (plain or TEZ-wrapped). The database record,
    // when given, decides id, folder, status, status text, time, title, owner and the
    // submission and receipt times (fields holding its unchanged markers are ignored);
    // keepUseInfos keeps its use records for useInfos(). Throws json::Exc or
    // std::runtime_error naming the offending key; nothing is half built.
    CVLJob(const SharedMemBuffer& meta, const Ipc::PackInfo* rec, bool keepUseInfos);
    CVLJob(const CVLJob&) = delete;
    CVLJob& operator=(const CVLJob&) = delete;
    ~CVLJob();

    // An independent deep copy with the same ids.
    std::shared_ptr<CVLJob> Clone() const;
    // "" gives "T_" + a fresh id; a text gives a fresh id and becomes the title.
    void ChangeGUID(const std::string& text);

    void Initialize(const Cfg::App& app);
    const Cfg::App* cfgApp() const { return m_app ? &*m_app : nullptr; }
    // Back to a new mailing (status 100 in "new"): default letters, no attachments or
    // letterheads, then resetVaulesFromDefaults.
    void reset(const Cfg::ExtractPreset& extr, const Cfg::PackPreset& pack, const Cfg::Reg& reg, const Cfg::PO& po);
    void resetVaulesFromDefaults(const Cfg::ExtractPreset& extr, const Cfg::PackPreset& pack, const Cfg::Reg& reg,
                                 const Cfg::PO& po);
    Cfg::ExtractPreset& extractPreset() { return m_extr; }
    const Cfg::ExtractPreset& extractPreset() const { return m_extr; }
    void resetCreatorCfgId();

    void SetFolder(std::string newFolder) { folder = std::move(newFolder); }
    void SetStatus(std::int32_t newStatus, std::string text);
    // ownerIsIdInUse: the owner becomes the configuration id in use (vlmeta::idInUse).
    void setStatusFolderCfgId(std::int32_t newStatus, std::string newFolder, bool ownerIsIdInUse);
    void setJobTitle(std::string text) { title = std::move(text); }
    // Sets the colour model; with overridePages every page's flag follows the model and
    // the letter-page overrides are dropped.
    void SetColourMode(int model, bool overridePages);
    void SetUserEmail(std::string email) { opts.userEmail = std::move(email); }
    void SetDepartment(std::string department) { packPreset.setDepartment(std::move(department)); }
    void setProfile(std::string profile) { packPreset.setProfile(std::move(profile)); }
    void SetPurchaseOrderCode(std::string code) { opts.poCode = std::move(code); }

    // The server reports on mailings in this status: -3..-1 and 0..99 except 7 and 11.
    static bool isStatusSrvUpdatable(std::int32_t status);
    // The mailing is an attachment or letterhead (status 101/105, folder "attach"/"letterhead").
    bool isAttachOrLtrhd() const;
    // The first reason the mailing cannot be submitted, "" when it can.
    std::string validate() const;

    // What the serialised form holds and the reader counts against MAX_ITEMS: documents,
    // pages in their sections and stored letters.
    std::size_t storedItemCount() const;
    // Throws vlmeta::MailingTooLarge when `more` items would take the mailing past
    // MAX_ITEMS.
    void checkRoomFor(std::size_t more) const;
    // The same for the mailing with `letters` stored letters in place of its own.
    void checkRoomForLetters(std::size_t letters) const;

    // --- documents
    // The letters document takes the mailing id when it has none.
    void addLettersDoc(std::shared_ptr<CVLDocument> doc);
    std::size_t docCount() const { return m_docs.size(); }
    CVLDocument* doc(std::size_t index);
    const CVLDocument* doc(std::size_t index) const;
    CVLDocument* getDocument(const std::string& docId);
    const CVLDocument* getDocument(const std::string& docId) const;
    // The letters document after prev (null: the first), or null.
    CVLDocument* nextLttrDoc(const CVLDocument* prev);
    std::vector<CVLDocument*> attachments();
    // At its preferred position in the document order (clamped), else at the end.
    void addAttach(std::shared_ptr<CVLDocument> doc);
    void removeAttachment(const std::string& docId);
    void repositionAttach(const std::string& docId, std::int32_t pos);
    bool hasAttachments() const;
    void addLetterhead(Cfg::LetterheadInf inf, std::shared_ptr<CVLDocument> doc);
    void removeLetterhead(const std::string& docId);
    // True when the letterhead of that id was there and changed.
    bool updateLetterhead(const Cfg::LetterheadInf& inf);
    bool hasLetterheads() const { return !m_letterheads.empty(); }
    bool hasLetterheadDoc(const std::string& docId) const;
    const std::vector<Cfg::LetterheadInf>& letterheads() const { return m_letterheads; }
    // Lays the letterheads' pages over the target pages of every letter.
    void applyLetterheads();
    void RemoveLetterheads();
    // Attachments sorted by preferred position, letterheads without a document dropped,
    // letterheads applied again.
    void fixAttsLtrhds();
    // (documents, pages) of the letters documents (lettersOnly) or of every document.
    std::pair<std::size_t, std::uint64_t> getCountsForAnalyze(bool lettersOnly, bool withExtra) const;
    // The first letters document takes the mailing id.
    void changeDocIdToPackId();
    // Moves a document in the letter order; the id of a letters document moves the
    // letters' own sections. INT_MIN: to the start, INT_MAX: to the end.
    void moveDocSections(const std::string& docId, int step);
    // "*" (the letter's own sections) and attachment ids, in letter order.
    const std::vector<std::string>& docOrder() const { return m_docOrder; }

    // --- letters
    // Until letters are set, each letters document is one letter of all its sections.
    std::uint64_t getLetterCount() const;
    CVLLetter* letter(std::size_t index);
    const CVLLetter* letter(std::size_t index) const;
    // Removes the letter and its sections from the letters document.
    void deleteLetter(std::size_t index);
    // Replaces the letters (extraction); the job becomes their owner.
    void setLetters(std::vector<std::unique_ptr<CVLLetter>> letters);
    bool hasDefaultLetters() const { return !m_lettersSet; }
    // Merges every letter whose fields are the same as an earlier letter's into that one.
    void groupLetters();
    std::uint64_t totalPageCount(bool sheets, bool withExtra) const;
    // Records the override (letter page → colour) and sets that page of every letter section.
    void overrideLtrSectPageColour(bool colour, std::int64_t letterPage);
    const std::map<std::int64_t, bool>& colourOverrides() const { return m_colourOverrides; }

    // --- persistence
    // The summary to store beside the metadata: counters (letters, sheets, impressions);
    // never use records.
    std::shared_ptr<Ipc::PackInfo> fullPackInf() const;
    SharedMemBuffer serialize() const;
    // Requests every page (and shared page) of every document once, handing each buffer
    // unchanged to the saver. A mailing without pages calls loader.done() at once.
    void copyPages(PageLoaderI& loader, PageSaverI& saver) const;
    enum WhichBinIds { LETTER_DOCS = 1, ATT_LTRHD_DOCS = 2, ALL = 3 };
    // Adds the ids of the page data the mailing uses; bit 2 includes the preset's
    // attachment and letterhead ids not fetched yet.
    void GetBinaryIds(std::unordered_set<std::string>& ids, int which) const;
    bool compatibleWith(const CVLJob& other) const;
    // Adds the other mailing's letters documents, letters, attachments and letterheads
    // not held yet, then groups letters unless no-group. True when anything was added.
    bool mergeWith(const CVLJob& other);
    const Ipc::UseInfos& useInfos() const { return m_useInfos; }

private:
    friend class CVLLetter;
    friend class JobReader;
    friend class JobWriter;

    struct Copy {};
    CVLJob(Copy, const CVLJob& from);

    void adoptLetter(CVLLetter& l) const { l.job = this; }
    // The document now belongs to this mailing: pages added to it count here.
    void adoptDoc(CVLDocument& d) const;
    // Rebuilds the default letters when the letters documents changed.
    void syncDefaultLetters() const;
    void materializeLetters();
    std::size_t docIndex(const CVLDocument* d) const;
    void eraseDoc(std::size_t index);
    void eraseLetterSection(std::size_t docIdx, std::size_t sectIdx);
    void insertIntoOrder(const std::string& docId, std::int32_t pos);
    std::vector<std::string> defaultDocOrder() const;
    void applyColourModel();
    void applyRecord(const Ipc::PackInfo& rec, bool keepUseInfos);

    std::optional<Cfg::App> m_app;
    Cfg::ExtractPreset m_extr;
    std::vector<std::shared_ptr<CVLDocument>> m_docs;
    std::vector<std::string> m_docOrder{"*"};
    mutable std::vector<std::unique_ptr<CVLLetter>> m_letters;
    mutable std::vector<std::pair<std::size_t, std::size_t>> m_defaultShape;
    bool m_lettersSet = false;
    std::vector<Cfg::LetterheadInf> m_letterheads;
    std::map<std::int64_t, bool> m_colourOverrides;
    Ipc::UseInfos m_useInfos;
};
