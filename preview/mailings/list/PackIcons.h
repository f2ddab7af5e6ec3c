#pragma once

#include <QIcon>

#include <vector>

// The pictures of the all-mailings window, drawn when a window is made: the six folder
// pictures of the folder list (64 x 64) and the nine status pictures of the list's rows
// (16 x 16), each by its resource id.
QIcon packIcon(int resourceId, int size);

// In folder order: Drafts, Attachments, Letterheads, In Progress, Completed, Search.
std::vector<QIcon> folderIcons();
// By status image index 0..8.
std::vector<QIcon> statusIcons();
