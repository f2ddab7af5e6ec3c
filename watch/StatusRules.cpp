/*
 * Converts alarm hours to seconds and sorts each of the owner's mailings into at most one count,
 * by status first and then by folder or age.
 */
#include "watch/StatusRules.h"

#include "outside/libVLDB/PackInfo.h"

namespace {

constexpr std::int64_t SECONDS_PER_HOUR = 3600;
const std::string UPLOAD_FOLDER = "upload";

} // namespace

AlarmThresholds AlarmThresholds::fromHours(int submittedHours, int lodgedHours) noexcept
{
    return {std::int64_t{submittedHours} * SECONDS_PER_HOUR, std::int64_t{lodgedHours} * SECONDS_PER_HOUR};
}

PackCounts countPacks(const std::vector<Ipc::PackInfo>& packs, const std::string& ownerCfgId, std::int64_t now,
                      const AlarmThresholds& thresholds)
{
    PackCounts counts;
    // Ages compared as stamp <= now - threshold: a stamp read from the database may be
    // any 64-bit number, and now - stamp could overflow.
    for (const Ipc::PackInfo& pack : packs) {
        if (pack.cfgId != ownerCfgId)
            continue;
        const long status = pack.status;
        // Taken before the range tests below: status 11 outside "upload" counts nowhere, though it
        // lies between 0 and 99.
        if (status == STATUS_REJECTED) {
            if (pack.folder == UPLOAD_FOLDER)
                ++counts.rejected;
        } else if (status < 0) {
            if (status != STATUS_NOT_SUBMITTED && pack.submitTime <= now - thresholds.submittedSecs)
                ++counts.agedSubmitted;
        } else if (status < STATUS_FIRST_UNREQUESTED) {
            // With 3 lodged hours (10800 seconds) a mailing received exactly 10800 seconds ago
            // counts; with 0 hours any stamp up to now does.
            if (status != STATUS_LODGED && pack.receivedTime <= now - thresholds.lodgedSecs)
                ++counts.agedLodged;
        }
    }
    return counts;
}
