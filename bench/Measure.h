#pragma once
// What the reading benchmarks print for each step: the processor time used
// so far and the peak resident memory.

#include <sys/resource.h>

#include <ctime>

inline double Cpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

inline double PeakMb() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}
