#pragma once

#include "servicelib/cfg/Department.h"

#include <string>
#include <string_view>
#include <vector>

// The departments of a CSV file, as the Departments form imports them. Lines end at LF;
// a CR right before a line end is dropped; bytes stay as they are (taken as UTF-8, a
// byte-order mark included). With columnHeadings the first line is skipped whatever it
// holds; empty lines are skipped. Fields split at commas outside quoted parts; inside
// one, "" stands for a quote, a quote and a comma end the field, a quote and any other
// character end the quoted part and drop that character. Field 1 is the name, field 2
// the description (empty when missing); further fields are ignored.
std::vector<Cfg::Department> readDepartmentsCsv(std::string_view bytes, bool columnHeadings);

// The departments of the file at path (UTF-8); none when it cannot be read.
std::vector<Cfg::Department> readDepartmentsCsvFile(const std::string& path, bool columnHeadings);
