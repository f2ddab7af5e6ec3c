/*
 * Turns a job's attachments and the database records into rows, with the rules for ticking,
 * sorting and showing them. A row's optional attachment is the tick itself: merge fills it for
 * documents the job carries, setTicked creates or drops it, and anyTicked looks for it. Sorting
 * reorders the same vector, so a row index holds only until the next sort.
 */
#include "preview/wizard/attach/AttachItems.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/shell/StringConv.h"
#include "preview/wizard/attach/ReceivedText.h"

#include <algorithm>
#include <unordered_set>

namespace attachitems {

std::vector<AttachItem> merge(const CVLJob& job, std::vector<Ipc::PackInfo> records)
{
    std::vector<AttachItem> items;
    for (std::size_t i = 0; i < job.docCount(); ++i) {
        const CVLDocument& d = *job.doc(i);
        if (d.isLetters())
            continue;
        const auto listed =
            std::find_if(records.begin(), records.end(), [&](const Ipc::PackInfo& r) { return r.id == d.id; });
        // The record is copied, not moved out: records is searched again for later documents, and
        // a moved-from entry could lose its id and come back as a blank row in the last loop.
        Ipc::PackInfo record = listed != records.end()
                                   ? *listed
                                   : Ipc::PackInfo(d.id, ATTACHMENT_STATUS, std::string(), d.title, d.time);
        items.push_back({std::move(record), Cfg::PackPreset::Attachment(d.id, d.position, d.additional)});
    }
    // Preferred positions 3, unset, 1 come out as 1, 3, unset. Two unset rows compare equal, so
    // the stable sort leaves them in job order.
    std::stable_sort(items.begin(), items.end(), [](const AttachItem& a, const AttachItem& b) {
        const bool aSet = a.attachment->preferredPosIsSet();
        const bool bSet = b.attachment->preferredPosIsSet();
        if (aSet != bSet)
            return aSet;
        return aSet && a.attachment->preferredPos() < b.attachment->preferredPos();
    });
    std::unordered_set<std::string> carried;
    for (const AttachItem& item : items)
        carried.insert(item.record.id);
    for (Ipc::PackInfo& r : records)
        if (!carried.count(r.id))
            items.push_back({std::move(r), std::nullopt});
    return items;
}

void setTicked(AttachItem& item, bool ticked)
{
    // Ticking a ticked row changes nothing, so its position and additional data stay; clearing and
    // ticking again loses both.
    if (!ticked)
        item.attachment.reset();
    else if (!item.attachment)
        item.attachment.emplace(item.record.id, Cfg::PackPreset::Attachment::POS_NOT_SET, json::Value());
}

bool anyTicked(const std::vector<AttachItem>& items)
{
    return std::any_of(items.begin(), items.end(), [](const AttachItem& i) { return i.attachment.has_value(); });
}

void sort(std::vector<AttachItem>& items, int column, bool ascending)
{
    if (column != 0 && column != 1)
        return;
    // Descending swaps the operands instead of negating the result, so equal rows still compare
    // false both ways, as stable_sort requires.
    std::stable_sort(items.begin(), items.end(), [&](const AttachItem& a, const AttachItem& b) {
        if (column == 0)
            return ascending ? a.record.title < b.record.title : b.record.title < a.record.title;
        return ascending ? a.record.time < b.record.time : b.record.time < a.record.time;
    });
}

QString text(const AttachItem& item, int column)
{
    if (column == 0)
        return fromUtf8(item.record.title);
    if (column == 1)
        return complement::receivedText(item.record.time);
    return {};
}

} // namespace attachitems
