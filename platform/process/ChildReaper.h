#pragma once

namespace platform {

// Takes over the pidfd of a child that nobody waits for and reaps the child when it
// ends. One thread per process, started on first use and joined at process exit.
void reapLater(int pidfd) noexcept;

} // namespace platform
