#pragma once

// Where the two ends of a client/server benchmark run. A client and a server are two
// programs, and each runs on a CPU of its own; left to the scheduler, the two threads
// of a simple exchange are sometimes put on one CPU (no wake-up ever crosses CPUs) and
// sometimes on two, run by run, and the figure of the same code differs by a factor of
// three. Each side of a comparison is therefore placed the same way: its client threads
// on the first CPU the program may use, its server threads on the second (on the only
// one when there is one).
//
// Threads that take turns at one resource instead (writers queued for one database
// connection) all go on the first CPU, on both sides: on a virtual machine, each
// commit's disk flush took 1.6 to 1.8 times as long with eight writers spread over three
// virtual CPUs as with one writer, and no longer with the eight on one CPU, so the
// comparison measured the virtual machine rather than the queue.
#include <sched.h>

namespace bench {

class CpuPlacement {
public:
    // Reads the CPUs the program may use; throws std::runtime_error when it cannot.
    CpuPlacement();

    // Puts the calling thread on one side's CPU for the scope's life; the threads it
    // starts meanwhile inherit it (so a server built in a ServerSide scope serves from
    // its CPU). The thread's earlier CPUs come back at the end.
    class Scope {
    public:
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        friend class CpuPlacement;
        explicit Scope(int cpu);
        cpu_set_t before_;
    };

    Scope clientSide() const { return Scope(client_); }
    Scope serverSide() const { return Scope(server_); }
    // For every thread of a comparison whose threads take turns at one resource.
    Scope sharedCpu() const { return Scope(client_); }

private:
    int client_ = 0;
    int server_ = 0;
};

} // namespace bench
