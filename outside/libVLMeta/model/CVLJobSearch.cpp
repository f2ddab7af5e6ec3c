/*
 * Decides which mailings a search finds, in two stages. The setters collect optional criteria;
 * folderWords and statusRange then narrow what has to be listed, matchesSummary tests the short
 * summary record, and matchesMailing tests what only the mailing itself can tell. Each stage lets
 * criteria of the other pass, so a hit needs both, unless noPackMeta says that the second has
 * nothing to test. Searches can be chained, but the matching methods look at their own criteria
 * alone and leave the walk along the chain to the caller.
 */
#include "outside/libVLMeta/model/CVLJobSearch.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"

#include "outside/libVLDB/PackInfo.h"
#include "servicelib/cfg/ExtractedField.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Full Unicode folding rather than lower-casing: "STRASSE" and "straße" both become "strasse".
// Both sides of a comparison must go through it.
std::string foldCase(const std::string& text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(text).foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(out);
    return out;
}

// Compares the texts as they are, so the caller folds both or neither. With contains set, an empty
// wanted text is found in any value.
bool textMatches(const std::string& value, const std::string& wanted, bool contains)
{
    return contains ? value.find(wanted) != std::string::npos : value == wanted;
}

} // namespace

bool CVLJobSearch::FieldSearchOptions::findInFields(const Cfg::ExtractedFields& fields) const
{
    const std::string wanted = matchCase ? value : foldCase(value);
    for (const auto& [priority, field] : fields) {
        if (field.valueType() == Cfg::ExtractedField::DELETED)
            continue;
        if (!name.empty() && field.name() != name)
            continue;
        // An empty substring turns the search into a test for existence: one field that is not
        // deleted and has the right name is enough. Without the substring flag, an empty value
        // matches only fields whose text is empty.
        if (substring && wanted.empty())
            return true;
        const std::string text = matchCase ? field.valueToStr() : foldCase(field.valueToStr());
        if (textMatches(text, wanted, substring))
            return true;
    }
    return false;
}

// The order counts, because folderWords returns the chosen words in this sequence.
const std::vector<std::string>& CVLJobSearch::allFolderWords()
{
    static const std::vector<std::string> words{"new",    "draft",  "attach", "letterhead",
                                                "upload", "submit", "final",  "deleted"};
    return words;
}

void CVLJobSearch::addFolderId(std::string folderWord) { folders_.insert(std::move(folderWord)); }

void CVLJobSearch::addStatus(long status) { statuses_.insert(status); }

// There is room for one text criterion, so a second call replaces the first even for another
// attribute. The value is folded here once, and matching then folds only the mailing's side.
void CVLJobSearch::setStrAttr(int attr, std::string value, bool contains)
{
    if (attr < TITLE || attr > EMAIL)
        throw std::invalid_argument("Unknown mailing attribute " + std::to_string(attr));
    strAttr_ = StrCriterion{static_cast<StringAttrNames>(attr), foldCase(value), contains};
}

void CVLJobSearch::setColourModel(int position)
{
    if (position < 0 || position > 5)
        throw std::invalid_argument("Unknown colour-model choice " + std::to_string(position));
    colourModel_ = position;
}

CVLJobSearch::CountCriterion CVLJobSearch::countCriterion(std::uint64_t count, int op)
{
    // Checked before the cast, so that matches has to handle only the three known comparisons.
    if (op < EQUALS || op > SMALLER)
        throw std::invalid_argument("Unknown comparison " + std::to_string(op));
    return CountCriterion{count, static_cast<CompOperation>(op)};
}

void CVLJobSearch::setField(std::string name, std::string value, bool contains, bool matchCase)
{
    field_ = FieldSearchOptions{std::move(name), std::move(value), contains, matchCase};
}

// The added search may bring a chain of its own: adding A, B to X, Y gives the order X, Y, A, B.
void CVLJobSearch::setNextSearch(std::shared_ptr<CVLJobSearch> next)
{
    // Appended at the end of the chain, so that earlier chains keep running first.
    CVLJobSearch* last = this;
    while (last->next_)
        last = last->next_.get();
    // A search linked to itself would keep the loop above from ending on the next call.
    if (next.get() == this)
        throw std::invalid_argument("A search cannot follow itself");
    last->next_ = std::move(next);
}

bool CVLJobSearch::noPackMeta() const
{
    // Relies on the order of the enum: TITLE, ID and COMMENT (0 to 2) are in the summary,
    // DEPARTMENT (3) and later ones are not. A new attribute has to be placed on the right side of
    // COMMENT.
    const bool attrOnSummary = !strAttr_ || strAttr_->attr <= COMMENT;
    return attrOnSummary && !doubleSided_ && !colourModel_ && field_.empty();
}

std::vector<std::string> CVLJobSearch::folderWords() const
{
    if (folders_.empty())
        return allFolderWords();
    // In the order of the folder list, not alphabetically: the results of one word
    // arrive together.
    std::vector<std::string> words;
    for (const std::string& w : allFolderWords())
        if (folders_.count(w))
            words.push_back(w);
    // Words outside the known list are still walked, after the known ones and in alphabetical
    // order. Choosing "zzz", "upload" and "new" gives new, upload, zzz.
    for (const std::string& w : folders_)
        if (std::find(words.begin(), words.end(), w) == words.end())
            words.push_back(w);
    return words;
}

// The upper limit is exclusive, and the range may hold more than was chosen. Statuses 5 and 20
// give 5 to 21, which lets 6 to 19 through as well, so matchesSummary checks the exact set again.
std::pair<int, int> CVLJobSearch::statusRange() const
{
    // Every status a mailing can have: -4 (local) up to 121.
    if (statuses_.empty())
        return {-4, 122};
    return {static_cast<int>(*statuses_.begin()), static_cast<int>(*statuses_.rbegin()) + 1};
}

bool CVLJobSearch::CountCriterion::matches(std::int64_t value) const
{
    // A negative count is taken as 0. Cast directly, -1 would become a huge number and satisfy
    // BIGGER.
    const auto v = static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
    switch (op) {
    case EQUALS: return v == count;
    case BIGGER: return v > count;
    case SMALLER: return v < count;
    }
    return false;
}

bool CVLJobSearch::StrCriterion::matches(const std::string& value) const
{
    return textMatches(foldCase(value), folded, contains);
}

bool CVLJobSearch::matchesSummary(const Ipc::PackInfo& info) const
{
    if (!folders_.empty() && !folders_.count(info.folder))
        return false;
    if (!statuses_.empty() && !statuses_.count(info.status))
        return false;
    if (from_ && info.time < *from_)
        return false;
    if (to_ && info.time >= *to_)
        return false;
    if (strAttr_) {
        switch (strAttr_->attr) {
        case TITLE:
            if (!strAttr_->matches(info.title))
                return false;
            break;
        case ID:
            if (!strAttr_->matches(info.id))
                return false;
            break;
        case COMMENT:
            if (!strAttr_->matches(info.statusText))
                return false;
            break;
        default:
            break;
        }
    }
    // Impressions are compared with the summary's page count, letters with its document count.
    if (impressions_ && !impressions_->matches(info.pageCount))
        return false;
    if (letters_ && !letters_->matches(info.docCount))
        return false;
    return true;
}

bool CVLJobSearch::matchesMailing(const CVLJob& job) const
{
    if (strAttr_) {
        switch (strAttr_->attr) {
        case DEPARTMENT:
            if (!strAttr_->matches(job.packPreset.department()))
                return false;
            break;
        case PROFILE:
            if (!strAttr_->matches(job.packPreset.profile()))
                return false;
            break;
        case PURCHASE_ORDER:
            if (!strAttr_->matches(job.opts.poCode))
                return false;
            break;
        case EMAIL:
            if (!strAttr_->matches(job.opts.userEmail))
                return false;
            break;
        default:
            break;
        }
    }
    if (doubleSided_ && job.packPreset.duplex() != *doubleSided_)
        return false;
    if (colourModel_ && static_cast<int>(job.packPreset.colorModel()) != *colourModel_)
        return false;
    // One letter with a matching field is enough and ends the loop. A mailing without letters
    // fails as soon as a field criterion is set.
    if (!field_.empty()) {
        bool found = false;
        for (std::size_t i = 0; i < job.getLetterCount() && !found; ++i)
            found = field_.findInFields(job.letter(i)->fields);
        if (!found)
            return false;
    }
    return true;
}
