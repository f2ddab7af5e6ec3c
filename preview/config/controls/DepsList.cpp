/*
 * Plans the content and selection of a department list. planDepsFill sorts what came, drops or
 * adds the nameless entry, and then takes the first selection rule that applies. The selection
 * counts positions in the finished list, so it is worked out after the sorting and the insertion.
 */
#include "preview/config/controls/DepsList.h"

#include <algorithm>
#include <utility>

namespace {

// The sort key of a name: each byte upper-cased as the "C" locale does (ASCII letters
// only, so that the order does not change with the user's locale) and with its top bit
// flipped, so that comparing keys as unsigned bytes orders the names as signed bytes.
std::string sortKey(const std::string& name)
{
    std::string key(name.size(), '\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // For example 'A' (0x41) becomes 0xC1 and a byte 0xC3 becomes 0x43, so names that begin
        // with a non-ASCII byte come before the ASCII ones.
        key[i] = static_cast<char>(static_cast<unsigned char>(c) ^ 0x80u);
    }
    return key;
}

} // namespace

void sortDepartments(std::vector<Cfg::Department>& vals)
{
    if (vals.size() <= 1)
        return;
    // Each key is built once and carries the old index; the departments themselves move only after
    // the sort, once each.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(vals.size());
    for (std::size_t i = 0; i < vals.size(); ++i)
        keys.emplace_back(sortKey(vals[i].name()), i);
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Cfg::Department> sorted;
    sorted.reserve(vals.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(vals[key.second]));
    vals = std::move(sorted);
}

DepsFill planDepsFill(std::vector<Cfg::Department> received, bool offerEmpty, const std::string& value,
                      bool listWasEmpty, int previousIndex)
{
    // Counted before nameless entries are dropped. A lone nameless department without offerEmpty
    // therefore leaves an empty list and selection -1.
    const bool single = received.size() == 1;
    sortDepartments(received);
    DepsFill fill;
    fill.vals.reserve(received.size() + 1);
    bool emptyPresent = false;
    for (Cfg::Department& dep : received) {
        if (dep.name().empty()) {
            if (!offerEmpty)
                continue;
            emptyPresent = true;
        }
        fill.vals.push_back(std::move(dep));
    }
    const bool emptyAdded = offerEmpty && !emptyPresent && !single;
    if (emptyAdded)
        fill.vals.insert(fill.vals.begin(), Cfg::Department());
    const int count = static_cast<int>(fill.vals.size());

    if (single) {
        fill.selection = count > 0 ? 0 : -1;
        return fill;
    }
    // The match is exact, including case. An empty value matches the nameless entry, whether it
    // was received or added.
    const auto named = std::find_if(fill.vals.begin(), fill.vals.end(),
                                    [&](const Cfg::Department& dep) { return dep.name() == value; });
    if (named != fill.vals.end()) {
        fill.selection = static_cast<int>(named - fill.vals.begin());
    } else if (listWasEmpty) {
        fill.selection = emptyAdded ? 0 : -1;
    } else if (previousIndex >= 0) {
        // With an entry added in front, index 2 becomes 3, which is kept in a list of five and
        // turns into -1 in a list of three.
        const int carried = previousIndex + (emptyAdded ? 1 : 0);
        fill.selection = carried < count ? carried : -1;
    }
    return fill;
}
