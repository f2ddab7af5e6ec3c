#pragma once

#include "service/core/Config.h"
#include "shared/inet/Request.h"

namespace VLSvc {

enum class OperatorCall {
    Post,    // a JSON-RPC call or any short exchange with the operator's server
    Upload,  // a file transfer: no total bound, but it must keep moving
    Email,   // a notification through the SMTP server
};

// The bounds every call to the operator's server or the mail server runs with, so no
// such call holds a service thread without end:
//   Post:   connect within InetConnectTimeoutSecs, all done within InetRequestTimeoutSecs;
//   Upload: connect within InetConnectTimeoutSecs, fail below 1 byte/s for UploadLowSpeedSecs;
//   Email:  as Post.
Inet::RequestI::Limits callLimits(const Config& cfg, OperatorCall call);

// Sets the bounds of the call on the request.
void applyCallLimits(Inet::RequestI& request, const Config& cfg, OperatorCall call);

} // namespace VLSvc
