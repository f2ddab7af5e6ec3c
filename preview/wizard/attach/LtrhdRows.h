#pragma once

#include "outside/libVLDB/PackInfo.h"
#include "servicelib/cfg/LetterheadInf.h"

#include <QString>

#include <string>
#include <vector>

// The rows of the letterhead list without a widget: the listed letterhead mailings, the
// placement options of each, their ticks and the letterheads chosen so far.
class LtrhdRows {
public:
    enum Column : int { SUBJECT, RECEIVED, ALL_PAGES, LETTERS, ATTACHMENTS, FIRST_SECTION, ON_TOP, COLUMN_COUNT };
    static constexpr const char* UNKNOWN_TITLE = "[unknown]";
    static constexpr long LETTERHEAD_STATUS = 105;

    // The column titles, in column order.
    static QString title(int column);
    // Options of a row no chosen letterhead describes: letters only.
    static Cfg::LetterheadInf newRowOptions(const std::string& id);
    // The text of an option column (ALL_PAGES .. ON_TOP).
    static QString optionText(const Cfg::LetterheadInf& options, int column);

    // The chosen letterheads at the start (the job's).
    explicit LtrhdRows(std::vector<Cfg::LetterheadInf> selected = {});

    // A listing: on the first one the chosen letterheads missing from the records are
    // added as "[unknown]" placeholders; on a refill the ticked rows are the chosen ones.
    void merge(std::vector<Ipc::PackInfo> records);
    // The chosen letterheads are the ticked rows' options, in row order.
    void collectSelected();

    // The option of `column` of the row inverted (LETTERS inverts skip_letters); the
    // chosen letterheads collected again.
    void toggle(std::size_t row, int column);
    // The "Attachments" option turned off, or on with the attachments it applies to
    // (none: all); the ids are kept when it is turned off.
    void setAttachments(std::size_t row, bool included, const std::vector<std::string>* which);
    void setTicked(std::size_t row, bool ticked);
    // Every column click flips the direction; "Subject" and "Received" then sort by it,
    // keeping the ticks.
    void clickColumn(int column);

    QString text(std::size_t row, int column) const;

    std::size_t size() const noexcept { return rows_.size(); }
    const Ipc::PackInfo& record(std::size_t row) const { return rows_.at(row); }
    const Cfg::LetterheadInf& options(std::size_t row) const { return options_.at(row); }
    bool ticked(std::size_t row) const { return ticked_.at(row); }
    const std::vector<Cfg::LetterheadInf>& selected() const noexcept { return selected_; }
    bool sortAscending() const noexcept { return sortAscending_; }

private:
    const Cfg::LetterheadInf* chosen(const std::string& id) const;
    // The ticks follow the chosen letterheads, whose options the rows take.
    void showRows();

    std::vector<Ipc::PackInfo> rows_;
    std::vector<Cfg::LetterheadInf> options_;
    std::vector<bool> ticked_;
    std::vector<Cfg::LetterheadInf> selected_;
    bool sortAscending_ = false;
};
