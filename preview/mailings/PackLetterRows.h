#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class CVLJob;
class CVLLetter;

// One row of a mailing's letters list: the letter and the texts it shows.
struct LetterRow {
    CVLLetter* letter = nullptr;
    QString name;
    QString address;
    std::size_t pages = 0;
    std::size_t index = 0;
};

namespace PackLetterRows {

// The letters list's fixed columns; the extraction fields follow.
enum Column : int { ICON = 0, NAME = 1, PAGES = 2, ADDRESS = 3, INDEX = 4, FIRST_FIELD = 5 };
inline constexpr const char* UNKNOWN_NAME = "<Unknown>";

// Name and address of an address value: the text before its first line break and the
// rest joined with ", ", when the break leaves at least two characters after it;
// otherwise the whole text is the name.
std::pair<QString, QString> splitAddress(const std::string& value);
// The row of the letter at index: the first recipient address (highest priority first)
// that was not deleted gives name and address, "<Unknown>" without one.
LetterRow makeRow(CVLLetter& letter, std::size_t index);
std::vector<LetterRow> makeRows(CVLJob& job);
// The extraction fields shown as columns: every field of every zone of the mailing's
// extraction preset without a positive priority, in zone and field order.
std::vector<std::string> fieldColumns(const CVLJob& job);
// The text of a field column (line breaks as ", "); empty when the letter has no such field.
QString fieldText(const CVLLetter& letter, const std::string& field);

// Orders two rows by one column, ascending: <0, 0 or >0.
int compare(const LetterRow& a, const LetterRow& b, int column, const std::vector<std::string>& fields);
// A sort key: a column and its state (0 descending, 1 ascending, 2 off).
struct SortKey {
    int column;
    int state;
};
// Sorts by each key in turn, in key order (so the last key decides first), each sort
// keeping the order of equal rows.
void sortRows(std::vector<LetterRow>& rows, const std::vector<SortKey>& keys, const std::vector<std::string>& fields);
// Column 2 descending, then column 0 descending: letters whose fields are not valid
// first, the longest letters first among them.
std::vector<SortKey> defaultKeys();

} // namespace PackLetterRows
