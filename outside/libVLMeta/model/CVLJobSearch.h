#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CVLJob;

namespace Cfg {
class ExtractedFields;
}

namespace Ipc {
class PackInfo;
}

// What a mailing search looks for. Criteria left unset match everything; the set ones
// must all match. Some criteria are read from the mailing's summary alone (quick), the
// others need the stored mailing (its metadata); noPackMeta tells which kind of search
// this is. A search may be chained to another one, which runs after it and adds its
// results.
class CVLJobSearch {
public:
    enum CompOperation : int { EQUALS = 0, BIGGER = 1, SMALLER = 2 };
    enum StringAttrNames : int {
        TITLE = 0,
        ID = 1,
        COMMENT = 2,
        DEPARTMENT = 3,
        PROFILE = 4,
        PURCHASE_ORDER = 5,
        EMAIL = 6,
    };

    // One extracted field: a field that is not deleted, of the name (any name when the
    // name is empty), whose value as text equals the value or, with the substring flag,
    // contains it (an empty value is contained in every value). Case is folded unless
    // matchCase is set.
    struct FieldSearchOptions {
        std::string name;
        std::string value;
        bool substring = false;
        bool matchCase = false;

        // No field criterion: nothing to look for.
        bool empty() const noexcept { return name.empty() && value.empty() && !substring; }
        bool findInFields(const Cfg::ExtractedFields& fields) const;
    };

    // Runs a search on a database connection (libVLMeta's procedures, JobInfSearchProc.h).
    class JobInfSearchProc;

    // Every folder word a mailing may be in; a search without a folder walks them all.
    static const std::vector<std::string>& allFolderWords();

    void addFolderId(std::string folderWord);
    void addStatus(long status);
    // Printed on or after this time (inclusive), in the summary's time unit.
    void setFrom(std::int64_t time) { from_ = time; }
    // Printed before this time (exclusive).
    void setTo(std::int64_t time) { to_ = time; }
    // Throws std::invalid_argument for an index outside 0..6.
    void setStrAttr(int attr, std::string value, bool contains);
    void setDoubleSided(bool isSet) { doubleSided_ = isSet; }
    // Position 0..5 of the colour-model choices, which are the colour models 0..5;
    // throws std::invalid_argument otherwise.
    void setColourModel(int position);
    void setImpressions(std::uint64_t count, int op) { impressions_ = countCriterion(count, op); }
    void setLetters(std::uint64_t count, int op) { letters_ = countCriterion(count, op); }
    void setField(std::string name, std::string value, bool contains, bool matchCase);

    // Chains a search that runs after this one (and after its own chain).
    void setNextSearch(std::shared_ptr<CVLJobSearch> next);
    const std::shared_ptr<CVLJobSearch>& nextSearch() const noexcept { return next_; }

    // True when every criterion set is answered by the summary alone.
    bool noPackMeta() const;

    // The folder words to walk: those chosen, or every folder word.
    std::vector<std::string> folderWords() const;
    // The status range that holds every status chosen (lowest, limit), for the listing.
    std::pair<int, int> statusRange() const;

    // The criteria of the summary (folder, status, dates, title, id, comment,
    // impressions, letters).
    bool matchesSummary(const Ipc::PackInfo& info) const;
    // The criteria that need the mailing itself (department, profile, purchase order,
    // e-mail, double sided, colour model, extracted fields).
    bool matchesMailing(const CVLJob& job) const;

    const FieldSearchOptions& fieldOptions() const noexcept { return field_; }

private:
    struct CountCriterion {
        std::uint64_t count = 0;
        CompOperation op = EQUALS;
        bool matches(std::int64_t value) const;
    };
    struct StrCriterion {
        StringAttrNames attr = TITLE;
        std::string folded;
        bool contains = false;
        bool matches(const std::string& value) const;
    };
    static CountCriterion countCriterion(std::uint64_t count, int op);

    std::set<std::string> folders_;
    std::set<long> statuses_;
    std::optional<std::int64_t> from_, to_;
    std::optional<StrCriterion> strAttr_;
    std::optional<bool> doubleSided_;
    std::optional<int> colourModel_;
    std::optional<CountCriterion> impressions_, letters_;
    FieldSearchOptions field_;
    std::shared_ptr<CVLJobSearch> next_;
};
