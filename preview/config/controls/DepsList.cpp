#include "preview/config/controls/DepsList.h"

#include <algorithm>
#include <cctype>

namespace {

signed char upper(char c)
{
    return static_cast<signed char>(std::toupper(static_cast<unsigned char>(c)));
}

bool nameLess(const Cfg::Department& a, const Cfg::Department& b)
{
    const std::string& x = a.name();
    const std::string& y = b.name();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char l, char r) { return upper(l) < upper(r); });
}

} // namespace

void sortDepartments(std::vector<Cfg::Department>& vals)
{
    if (vals.size() > 1)
        std::sort(vals.begin(), vals.end(), nameLess);
}

DepsFill planDepsFill(std::vector<Cfg::Department> received, bool offerEmpty, const std::string& value,
                      bool listWasEmpty, int previousIndex)
{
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
    const auto named = std::find_if(fill.vals.begin(), fill.vals.end(),
                                    [&](const Cfg::Department& dep) { return dep.name() == value; });
    if (named != fill.vals.end()) {
        fill.selection = static_cast<int>(named - fill.vals.begin());
    } else if (listWasEmpty) {
        fill.selection = emptyAdded ? 0 : -1;
    } else if (previousIndex >= 0) {
        const int carried = previousIndex + (emptyAdded ? 1 : 0);
        fill.selection = carried < count ? carried : -1;
    }
    return fill;
}
