#pragma once

#include "servicelib/cfg/Department.h"

#include <string>
#include <vector>

// How a department list is shown in a drop-down list, free of widgets.

// Sorts by name ignoring case: byte by byte, each byte upper-cased in the "C" locale and
// compared as a signed value, a name that begins another first. Not stable; a single
// department stays as it is.
void sortDepartments(std::vector<Cfg::Department>& vals);

struct DepsFill {
    // The departments the list shows, item i standing for vals[i].
    std::vector<Cfg::Department> vals;
    // The item to select, -1 for none.
    int selection = -1;
};

// The list for the departments received: sorted; departments without a name dropped
// unless offerEmpty; with offerEmpty, an empty entry in front when none was there and
// more (or fewer) than one department came. Selection: the single department; else the
// department named exactly value; else, when the list was empty before, the added empty
// entry (or none), and otherwise the previous index carried over (down by one when an
// empty entry went in front).
DepsFill planDepsFill(std::vector<Cfg::Department> received, bool offerEmpty, const std::string& value,
                      bool listWasEmpty, int previousIndex);
