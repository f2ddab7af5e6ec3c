/*
 * Keeps one process-wide map from status code to icon and text, filled at construction and read
 * under a mutex.
 */
#include "preview/mailings/PackStatusTable.h"

PackStatusTable::PackStatusTable()
    : entries_{
          {-4, {6, "Delayed"}},     {-3, {4, "Outgoing"}},  {-2, {4, "Queued"}},          {-1, {4, "Submitted"}},
          {2, {6, "On Hold"}},      {3, {5, "Accepted"}},   {4, {5, "Accepted"}},         {5, {5, "Accepted"}},
          {6, {5, "Accepted"}},     {7, {8, "Lodged"}},     {11, {7, "Cancelled"}},       {21, {4, "Srv:Uploading"}},
          {100, {0, "New"}},        {101, {2, "Attachment"}}, {102, {1, "Draft"}},        {105, {3, "Letterhead"}},
          {120, {0, "Creating New"}},
      }
{
}

const PackStatus& PackStatusTable::operator[](long code)
{
    // Even a lookup may insert, so it needs the lock; map nodes do not move, so the returned
    // reference outlasts it.
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_[code];
}

std::size_t PackStatusTable::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

PackStatusTable& packStatusTable()
{
    // Built on the first call; the language lets only one thread run the initialisation.
    static PackStatusTable table;
    return table;
}
