/*
 * Picks two CPUs from the calling thread's affinity mask and pins a thread to one of them for as
 * long as a Scope lives, putting its former mask back afterwards.
 */
#include "bench/common/CpuPlacement.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

CpuPlacement::CpuPlacement()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        throw std::runtime_error(std::string("sched_getaffinity: ") + std::strerror(errno));
    std::vector<int> cpus;
    // Stops at the second allowed CPU: a mask of 3, 5 and 7 gives client 3 and server 5, and a
    // mask of 3 alone gives 3 for both.
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    if (cpus.empty())
        throw std::runtime_error("no CPU to run on");
    client_ = cpus.front();
    server_ = cpus.back();
}

CpuPlacement::Scope::Scope(int cpu)
{
    CPU_ZERO(&before_);
    int rc = ::pthread_getaffinity_np(::pthread_self(), sizeof before_, &before_);
    // The old mask has to be read before it is replaced, since the destructor restores it.
    if (rc == 0) {
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(cpu, &only);
        rc = ::pthread_setaffinity_np(::pthread_self(), sizeof only, &only);
    }
    if (rc != 0)
        throw std::runtime_error("cannot place the thread on CPU " + std::to_string(cpu) + ": " + std::strerror(rc));
}

CpuPlacement::Scope::~Scope() { ::pthread_setaffinity_np(::pthread_self(), sizeof before_, &before_); }

} // namespace bench
