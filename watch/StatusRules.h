#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ipc {
class PackInfo;
}

// How one status check judges the user's mailings in the folders "upload" and "submit".

// The two alarm settings in seconds. Kept in 64 bits: hours x 3600 no longer fits in
// 32 bits above 596,523 hours, and a wrapped threshold would count nearly every mailing.
struct AlarmThresholds {
    std::int64_t submittedSecs = 0;
    std::int64_t lodgedSecs = 0;

    static AlarmThresholds fromHours(int submittedHours, int lodgedHours) noexcept;
};

struct PackCounts {
    int rejected = 0;
    int agedSubmitted = 0;
    int agedLodged = 0;

    bool any() const noexcept { return rejected != 0 || agedSubmitted != 0 || agedLodged != 0; }
    bool operator==(const PackCounts&) const = default;
};

// The database's statuses that the check reads.
inline constexpr long STATUS_NOT_SUBMITTED = -4; // never counted as aged submitted
inline constexpr long STATUS_LODGED = 7;         // never counted as aged lodged
inline constexpr long STATUS_REJECTED = 11;      // rejected only in "upload"
inline constexpr long STATUS_FIRST_UNREQUESTED = 100;

// Counts the mailings owned by ownerCfgId (compared byte for byte) at the time now
// (seconds since 1970): status 11 in "upload" is rejected; other negative statuses but
// -4 are aged submitted once now - submitTime reaches the submitted threshold; statuses
// 0 to 99 but 7 and 11 are aged lodged once now - receivedTime reaches the lodged one.
PackCounts countPacks(const std::vector<Ipc::PackInfo>& packs, const std::string& ownerCfgId, std::int64_t now,
                      const AlarmThresholds& thresholds);
