#pragma once

#include <map>
#include <mutex>
#include <string>

// How the all-mailings list shows a status code: an icon of the list's status images
// (0..8) and a text.
struct PackStatus {
    int image = 0;
    std::string text;
};

// Status codes to their look. Reading a code the table does not hold adds it with
// image 0 and an empty text, so an unknown status shows no text. Entries are never
// removed, so a reference stays valid for the program's life.
class PackStatusTable {
public:
    PackStatusTable();
    PackStatusTable(const PackStatusTable&) = delete;
    PackStatusTable& operator=(const PackStatusTable&) = delete;

    const PackStatus& operator[](long code);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<long, PackStatus> entries_;
};

// The program's one table.
PackStatusTable& packStatusTable();
