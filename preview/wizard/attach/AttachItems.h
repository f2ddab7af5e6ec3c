#pragma once

#include "outside/libVLDB/PackInfo.h"
#include "servicelib/cfg/PackPreset.h"

#include <QString>

#include <optional>
#include <vector>

class CVLJob;

// One row of the attachments list: the attachment mailing and, when the row is ticked,
// the attachment the mailing is to carry.
struct AttachItem {
    Ipc::PackInfo record;
    std::optional<Cfg::PackPreset::Attachment> attachment;
};

// The rows of the attachments list without a widget.
namespace attachitems {

inline constexpr long ATTACHMENT_STATUS = 101;

// The job's attachments first (placeholders for those the records lack), positioned ones
// by preferred position and the others after them, then the records the job does not
// carry, in record order.
std::vector<AttachItem> merge(const CVLJob& job, std::vector<Ipc::PackInfo> records);
// A tick gives the item an attachment without preferred position, a clear drops it.
void setTicked(AttachItem& item, bool ticked);
bool anyTicked(const std::vector<AttachItem>& items);
// Column 0 sorts by subject, column 1 by time; other columns keep the order.
void sort(std::vector<AttachItem>& items, int column, bool ascending);
QString text(const AttachItem& item, int column);

} // namespace attachitems
