/*
 * Turns the letters of a job into rows for the letters list and sorts them. makeRows builds the
 * rows, fieldColumns names the extra columns, and sortRows orders the rows through compare, which
 * looks up extra fields by those names. Rows point to the job's letters without owning them, so
 * they must not be used after the job has gone.
 */
#include "preview/mailings/PackLetterRows.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"

#include <algorithm>

namespace PackLetterRows {

namespace {

QString joinedLines(const std::string& text)
{
    QString joined = QString::fromUtf8(text);
    joined.replace(QLatin1Char('\n'), QStringLiteral(", "));
    return joined;
}

const Cfg::ExtractedField* findField(const CVLLetter& letter, const std::string& name)
{
    for (const auto& [priority, field] : letter.fields)
        if (field.name() == name)
            return &field;
    return nullptr;
}

template <class T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::pair<QString, QString> splitAddress(const std::string& value)
{
    // "Ann\nMain St 1\nTown" gives the name "Ann" and the address "Main St 1, Town". Without a
    // line break the whole value is the name and the address stays empty.
    const std::size_t p = value.find('\n');
    if (p == std::string::npos || p + 2 >= value.size())
        return {QString::fromUtf8(value), QString()};
    return {QString::fromUtf8(value.substr(0, p)), joinedLines(value.substr(p + 1))};
}

LetterRow makeRow(CVLLetter& letter, std::size_t index)
{
    LetterRow row;
    row.letter = &letter;
    row.index = index;
    row.pages = static_cast<std::size_t>(letter.nonSharedImprCount(false));
    // Stays in place when no field passes the test below.
    row.name = QString::fromLatin1(UNKNOWN_NAME);
    // Highest priority first: the first recipient address that still has a value.
    for (const auto& [priority, field] : letter.fields)
        if (field.priority() > 0 && field.valueType() != Cfg::ExtractedField::DELETED) {
            std::tie(row.name, row.address) = splitAddress(field.valueToStr());
            break;
        }
    return row;
}

std::vector<LetterRow> makeRows(CVLJob& job)
{
    std::vector<LetterRow> rows;
    const std::uint64_t count = job.getLetterCount();
    rows.reserve(static_cast<std::size_t>(count));
    // The index is the letter's place in the job. A null letter gets no row, so with letter 1
    // missing the second row has index 2.
    for (std::size_t i = 0; i < count; ++i)
        if (CVLLetter* letter = job.letter(i))
            rows.push_back(makeRow(*letter, i));
    return rows;
}

std::vector<std::string> fieldColumns(const CVLJob& job)
{
    std::vector<std::string> names;
    for (const Cfg::ExtractZone& zone : job.extractPreset().zones())
        for (const Cfg::ExtractField& field : zone.fields())
            if (field.priority() <= 0)
                names.push_back(field.name());
    return names;
}

QString fieldText(const CVLLetter& letter, const std::string& field)
{
    const Cfg::ExtractedField* found = findField(letter, field);
    return found ? joinedLines(found->valueToStr()) : QString();
}

int compare(const LetterRow& a, const LetterRow& b, int column, const std::vector<std::string>& fields)
{
    switch (column) {
    case ICON:
        // Ascending: letters whose fields are valid first.
        return threeWay(!a.letter->fieldsValid, !b.letter->fieldsValid);
    case NAME:
        return a.name.compare(b.name, Qt::CaseInsensitive);
    case PAGES:
        return threeWay(a.pages, b.pages);
    case ADDRESS:
        return a.address.compare(b.address, Qt::CaseInsensitive);
    case INDEX:
        return threeWay(a.index, b.index);
    default:
        break;
    }
    // A column below FIRST_FIELD turns into a huge unsigned number, so the one check below catches
    // both ends of the range.
    const std::size_t f = static_cast<std::size_t>(column - FIRST_FIELD);
    if (f >= fields.size())
        return 0;
    const Cfg::ExtractedField* fa = findField(*a.letter, fields[f]);
    const Cfg::ExtractedField* fb = findField(*b.letter, fields[f]);
    if (fa && fb)
        return fa->cmpSort(*fb);
    // A letter that has the field comes before one without it in ascending order; two letters
    // without it are equal.
    return fa ? -1 : (fb ? 1 : 0);
}

void sortRows(std::vector<LetterRow>& rows, const std::vector<SortKey>& keys, const std::vector<std::string>& fields)
{
    // Each key sorts all rows again and the stable sort keeps the earlier order among equals, so
    // the last key in the list weighs most. State 1 sorts ascending, 2 is skipped and other values
    // sort descending.
    for (const SortKey& key : keys) {
        if (key.state == 2)
            continue;
        const bool ascending = key.state == 1;
        std::stable_sort(rows.begin(), rows.end(), [&](const LetterRow& a, const LetterRow& b) {
            const int order = compare(a, b, key.column, fields);
            // Equal rows must give false in both directions, or the comparison would be invalid
            // for the sort and earlier keys would lose their effect.
            return ascending ? order < 0 : order > 0;
        });
    }
}

// Both keys sort descending and ICON comes last, so letters with invalid fields lead and page
// count decides within each group: invalid with 3 pages, invalid with 2, then valid with 5.
std::vector<SortKey> defaultKeys() { return {{PAGES, 0}, {ICON, 0}}; }

} // namespace PackLetterRows
