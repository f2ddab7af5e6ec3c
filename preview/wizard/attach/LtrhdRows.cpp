/*
 * Holds the letterhead list in parallel vectors: rows_, options_ and ticked_ share one index,
 * while selected_ keeps the choices across a refill. collectSelected() copies the ticked rows'
 * options into selected_, and showRows() sets ticks and options back from it. Sorting and toggling
 * use this round trip, matched by id, so a tick follows its mailing when the row moves.
 */
#include "preview/wizard/attach/LtrhdRows.h"

#include "preview/shell/StringConv.h"
#include "preview/wizard/attach/ReceivedText.h"

#include <algorithm>
#include <stdexcept>

namespace {

QString yesNo(bool yes)
{
    return yes ? QStringLiteral("Yes") : QStringLiteral("No");
}

} // namespace

QString LtrhdRows::title(int column)
{
    switch (column) {
    case SUBJECT: return QStringLiteral("Subject");
    case RECEIVED: return QStringLiteral("Received");
    case ALL_PAGES: return QStringLiteral("All Pages");
    case LETTERS: return QStringLiteral("Letters");
    case ATTACHMENTS: return QStringLiteral("Attachments");
    case FIRST_SECTION: return QStringLiteral("First Letter Section");
    case ON_TOP: return QStringLiteral("On Top");
    default: return {};
    }
}

Cfg::LetterheadInf LtrhdRows::newRowOptions(const std::string& id)
{
    return Cfg::LetterheadInf(id, false, true, false, false, false);
}

QString LtrhdRows::optionText(const Cfg::LetterheadInf& options, int column)
{
    switch (column) {
    case ALL_PAGES: return yesNo(options.repeatLastPage());
    case LETTERS: return yesNo(!options.skipLetters());
    // Three outcomes: skipped gives No, included without ids gives Yes, and included with two ids
    // gives 2.
    case ATTACHMENTS:
        if (options.skipAttachments())
            return yesNo(false);
        if (options.whichAttachments().empty())
            return yesNo(true);
        return QString::number(options.whichAttachments().size());
    case FIRST_SECTION: return yesNo(options.applyFirstGroupedOnly());
    case ON_TOP: return yesNo(options.onTop());
    default: return {};
    }
}

LtrhdRows::LtrhdRows(std::vector<Cfg::LetterheadInf> selected) : selected_(std::move(selected)) {}

const Cfg::LetterheadInf* LtrhdRows::chosen(const std::string& id) const
{
    const auto found = std::find_if(selected_.begin(), selected_.end(), [&](const auto& s) { return s.id() == id; });
    return found == selected_.end() ? nullptr : &*found;
}

void LtrhdRows::merge(std::vector<Ipc::PackInfo> records)
{
    // Empty options_ mark the first listing. A listing that left no rows counts as first again, so
    // selected_ is kept instead of being collected from nothing.
    if (options_.empty()) {
        for (const Cfg::LetterheadInf& s : selected_) {
            const bool listed =
                std::any_of(records.begin(), records.end(), [&](const Ipc::PackInfo& r) { return r.id == s.id(); });
            // The time of 0 leaves the placeholder's Received cell empty.
            if (!listed)
                records.emplace_back(s.id(), LETTERHEAD_STATUS, std::string(), UNKNOWN_TITLE, 0);
        }
    } else {
        // Has to run before options_ and rows_ are replaced, since it reads the ticks by the old
        // row index.
        collectSelected();
    }
    options_.clear();
    rows_ = std::move(records);
    options_.reserve(rows_.size());
    for (const Ipc::PackInfo& r : rows_) {
        const Cfg::LetterheadInf* s = chosen(r.id);
        options_.push_back(s ? *s : newRowOptions(r.id));
    }
    showRows();
}

void LtrhdRows::showRows()
{
    // Clears the ticks first, so a row is ticked only if its id is among the chosen ones.
    ticked_.assign(rows_.size(), false);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (const Cfg::LetterheadInf* s = chosen(rows_[i].id)) {
            options_[i] = *s;
            ticked_[i] = true;
        }
}

void LtrhdRows::collectSelected()
{
    std::vector<Cfg::LetterheadInf> selected;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (ticked_[i])
            selected.push_back(options_[i]);
    selected_ = std::move(selected);
}

// Also works on an unticked row, whose new option stays in options_ without entering selected_. A
// bad row or column throws before anything has changed.
void LtrhdRows::toggle(std::size_t row, int column)
{
    Cfg::LetterheadInf& o = options_.at(row);
    switch (column) {
    case ALL_PAGES: o.setRepeatLastPage(!o.repeatLastPage()); break;
    case LETTERS: o.setSkipLetters(!o.skipLetters()); break;
    case FIRST_SECTION: o.setApplyFirstGroupedOnly(!o.applyFirstGroupedOnly()); break;
    case ON_TOP: o.setOnTop(!o.onTop()); break;
    default: throw std::invalid_argument("Column " + std::to_string(column) + " holds no on/off option");
    }
    collectSelected();
    showRows();
}

void LtrhdRows::setAttachments(std::size_t row, bool included, const std::vector<std::string>* which)
{
    Cfg::LetterheadInf& o = options_.at(row);
    o.setSkipAttachments(!included);
    // A null list keeps the ids already stored, while an empty one clears them and so means all
    // attachments.
    if (included && which)
        o.whichAttachments() = *which;
    collectSelected();
    showRows();
}

void LtrhdRows::setTicked(std::size_t row, bool ticked)
{
    // selected_ stays as it was until collectSelected() runs.
    ticked_.at(row) = ticked;
}

void LtrhdRows::clickColumn(int column)
{
    // Flips for the other columns too: Subject sorts ascending on the first click, a click on
    // Letters then flips unseen, and Received after it sorts ascending again.
    sortAscending_ = !sortAscending_;
    if (column != SUBJECT && column != RECEIVED)
        return;
    std::vector<Ipc::PackInfo> sorted = rows_;
    const bool ascending = sortAscending_;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Ipc::PackInfo& a, const Ipc::PackInfo& b) {
        if (column == SUBJECT)
            return ascending ? a.title < b.title : b.title < a.title;
        return ascending ? a.time < b.time : b.time < a.time;
    });
    // Going through merge() collects the ticks under the old order and sets them again under the
    // new one.
    merge(std::move(sorted));
}

QString LtrhdRows::text(std::size_t row, int column) const
{
    if (column == SUBJECT)
        return fromUtf8(rows_.at(row).title);
    if (column == RECEIVED)
        return complement::receivedText(rows_.at(row).time);
    return optionText(options_.at(row), column);
}
