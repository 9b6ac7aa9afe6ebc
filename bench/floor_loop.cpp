// floor_loop: the least work any line-oriented GEDCOM converter must do.
// Reads a file with a 4096-byte line buffer (fgets) and splits every line
// into level, tag and value, then prints the time it took.
//
//   floor_loop FILE [REPEAT]
//
// With REPEAT > 1 the file is read that many times and the best time is
// reported (the first read also warms the page cache), with the processor
// time (user + system) of that same read.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct Totals {
    unsigned long long lines = 0;
    unsigned long long bytes = 0;
    unsigned long long check = 0;    // keeps the split from being optimised away
};

bool ReadOnce(const char* path, Totals& t)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char line[4096];
    char level[8];
    char tag[32];
    while (std::fgets(line, sizeof line, f)) {
        const char* p = line;
        size_t len = std::strlen(line);
        t.bytes += len;
        ++t.lines;
        while (*p == ' ') ++p;
        size_t n = 0;
        while (*p && *p != ' ' && *p != '\n' && *p != '\r' && n < sizeof level - 1) level[n++] = *p++;
        level[n] = 0;
        while (*p == ' ') ++p;
        size_t m = 0;
        while (*p && *p != ' ' && *p != '\n' && *p != '\r' && m < sizeof tag - 1) tag[m++] = *p++;
        tag[m] = 0;
        while (*p == ' ') ++p;
        const char* value = p;
        const char* end = line + len;
        while (end > value && (end[-1] == '\n' || end[-1] == '\r')) --end;
        t.check += static_cast<unsigned char>(level[0]) + static_cast<unsigned char>(tag[0]) +
                   static_cast<size_t>(end - value) + n + m;
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}    // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: floor_loop FILE [REPEAT]\n");
        return 2;
    }
    int repeat = argc == 3 ? std::atoi(argv[2]) : 1;
    if (repeat < 1) repeat = 1;
    double best = 0, bestCpu = 0;
    Totals t;
    for (int i = 0; i < repeat; ++i) {
        t = Totals();
        double cpuStart = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        if (!ReadOnce(argv[1], t)) {
            std::perror(argv[1]);
            return 1;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = CpuSeconds() - cpuStart;
        if (i == 0 || s < best) {
            best = s;
            bestCpu = cpu;
        }
    }
    double mb = static_cast<double>(t.bytes) / 1e6;
    std::printf("floor_loop: %llu lines, %.1f MB, %.3f s, %.0f MB/s, cpu %.3f s (check %llu)\n", t.lines, mb,
                best, best > 0 ? mb / best : 0.0, bestCpu, t.check);
    return 0;
}
