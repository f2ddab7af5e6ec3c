#pragma once
// The queue's operation policy: the print server's default policy, except that a job is taken
// only from a user the server has authenticated (a local user by peer credentials over the
// local socket, as it does for its own administration). The backend then learns who sent the
// job from the server, not from the name the client wrote.

#include <chrono>
#include <string>

namespace vlcups {

inline constexpr const char* QUEUE_POLICY_NAME = "vellomar";

// The <Policy vellomar> block.
std::string queuePolicyBlock();

// The server's configuration text with the policy block added when it lacks one: the text
// itself when it has one.
std::string withQueuePolicy(const std::string& configuration);

// Makes sure the print server CUPS_SERVER names has the policy: reads its cupsd.conf, and when
// the block is missing writes the configuration back with it (the server then restarts
// itself). True when the configuration was written. The policy stays when a queue is removed:
// other queues of the server may use it. Throws QueueError.
bool installQueuePolicy(std::chrono::milliseconds timeout);

} // namespace vlcups
