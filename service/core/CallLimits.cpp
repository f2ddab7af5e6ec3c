/*
 * Chooses the time bounds of an outgoing request from the configuration and the kind of call, and
 * sets them on the request.
 */
#include "service/core/CallLimits.h"

namespace VLSvc {

Inet::RequestI::Limits callLimits(const Config& cfg, OperatorCall call)
{
    using std::chrono::seconds;
    Inet::RequestI::Limits limits;
    limits.connectTimeout = seconds(cfg.inetConnectTimeoutSecs);
    switch (call) {
    case OperatorCall::Post:
    case OperatorCall::Email:
        limits.deadline = seconds(cfg.inetRequestTimeoutSecs);
        break;
    case OperatorCall::Upload:
        // The length of a transfer depends on its size, so a stall ends it instead of a total
        // time.
        limits.deadline = seconds(0);
        limits.lowSpeedBytes = 1;
        limits.lowSpeedTime = seconds(cfg.uploadLowSpeedSecs);
        break;
    }
    return limits;
}

void applyCallLimits(Inet::RequestI& request, const Config& cfg, OperatorCall call)
{
    request.setLimits(callLimits(cfg, call));
}

} // namespace VLSvc
