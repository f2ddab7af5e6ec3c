#pragma once

namespace VLSvc {

// The service finishes mailing after mailing, each one building and freeing the same
// large page and text structures. By default the C library hands freed memory at the
// top of a heap back to the system after nearly every mailing, and the next mailing
// faults it all in again, which costs more than the work itself on a virtual machine and
// varies with the host. The service's process keeps up to 64 MiB of freed memory for
// reuse instead. Called once, at the start of the process, before any thread starts.
void keepFreedMemoryForReuse();

} // namespace VLSvc
