// Sort benchmark: generates individual files of the given sizes, sorts each
// with the sort stage and prints the time, the lines per second and the peak
// resident memory.
//
//   sort_bench [--schedule balanced|cascade] [--dir DIR] [--keep] [--check] LINES...
//   sort_bench [--dir DIR] --files FROM
//
// --files sorts copies of the six intermediate files a run left in the
// folder FROM (_tmp-In.dat, _tmp-Ch.dat, ...) instead of generated ones, as
// the sort stage of that run did; the second thread takes part as in a run.
// --check reads the sorted file back and verifies its order and line count.
// The comparison follows the process locale (LC_ALL / LANG), as in a run.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "run/RunContext.h"
#include "sort/CascadeSort.h"
#include "sort/SortRoutines.h"

namespace {

// Names in Windows-1252, a few with accents, drawn with a skew so that common
// names repeat the way they do in family files.
const char* const kSurnameStems[] = {
    "Smith", "Johnson", "M\xFCller", "Schmidt", "Brown", "Williams", "Jones", ("Garc\xED" "a"),
    "Martin", "Bernard", "Dubois", "Rossi", "Russo", "Nowak", "Kowalski", "Hansen",
    "Johansson", "Andersson", "Nielsen", "Jensen", "O'Brien", "MacDonald", "van der Berg",
    "de Vries", "Janssen", "Peeters", "Fischer", "Weber", "Meyer", "Wagner", "Becker",
    "Sch\xF6n", "Gro\xDF", "Ling", "\xC5str\xF6m", "Lef\xE8vre", "Mor\xE9", "Novak",
    "Horvat", "Kova\xE8", "Popescu", "Ivanov", "Taylor", "Davies", "Evans", "Thomas",
};
const char* const kSyllables[] = {"ar", "be", "con", "dal", "er", "fen", "gor", "hal", "in",
                                  "jo", "kel", "lan", "mor", "nor", "ost", "pel", "quin",
                                  "ros", "sten", "tor", "ul", "ven", "wal", "yr", "zel"};
const char* const kGivenNames[] = {
    "John", "Mary", "William", "Elizabeth", "James", "Anna", "Johann", "Maria", "Peter",
    "Catharina", "Thomas", "Margaret", "Jean", "Marie", "Hans", "Anne", "Carl", "Sarah",
    "George", "Jane", "Henry", "Ellen", "Charles", "Alice", "Joseph", "Emma", "\xC9lise",
    "Jos\xE9", "J\xFCrgen", "S\xF8ren", "Fran\xE7ois", "Zo\xEB", "Ren\xE9", "Bj\xF6rn",
};
const char* const kSuffixes[] = {"", "", "", "", "", "", "", "", "Jr.", "Sr.", "II", "III"};

std::string Pick(std::mt19937& rng, const char* const* list, size_t count, double skew) {
    // Index = count * u^skew: small indices come up far more often.
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    size_t i = size_t(double(count) * std::pow(u, skew));
    return list[i < count ? i : count - 1];
}

std::string Surname(std::mt19937& rng) {
    if (rng() % 3 != 0) return Pick(rng, kSurnameStems, std::size(kSurnameStems), 2.0);
    std::string s;
    int parts = 2 + int(rng() % 2);
    for (int i = 0; i < parts; ++i) s += kSyllables[rng() % std::size(kSyllables)];
    s[0] = char(s[0] - 'a' + 'A');
    return s;
}

std::string Given(std::mt19937& rng) {
    std::string g = Pick(rng, kGivenNames, std::size(kGivenNames), 1.6);
    if (rng() % 3 == 0) g += " " + Pick(rng, kGivenNames, std::size(kGivenNames), 1.6);
    return g;
}

// Writes an individual file of `lines` lines: main lines and alternate-name
// lines, in the order of the GEDCOM records (not sorted). Returns its size
// in bytes, or -1 when it cannot be written.
long long WriteIndividualFile(const std::string& path, uint32_t lines, unsigned seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -1;
    std::mt19937 rng(seed);
    uint32_t written = 0;
    uint32_t person = 0;
    long long bytes = 0;
    char buf[1024];
    while (written < lines) {
        ++person;
        std::string surname = Surname(rng);
        std::string given = Given(rng);
        int birth = 1600 + int(rng() % 380);
        std::string lifespan = (rng() % 8 == 0 ? std::string() : std::to_string(birth)) + "/" +
                               (rng() % 3 == 0 ? std::string() : std::to_string(birth + 20 + int(rng() % 70)));
        int altNames = rng() % 10 == 0 ? 1 + int(rng() % 2) : 0;
        if (written + 1 + uint32_t(altNames) > lines) altNames = 0;
        std::string parent = rng() % 4 ? "F" + std::to_string(person / 3) : "";
        std::string summary = rng() % 2 ? "B" + std::to_string(person * 3) : "";
        std::string cites = rng() % 5 == 0 ? "S" + std::to_string(person) : "";
        int n = std::snprintf(buf, sizeof buf, "%s\t%s\t%s\t%c\t%s\tI%u\t%s\t@F%u\t%s\t%s\tE%uE%u\t\t%s\t\t\n",
                              surname.c_str(), given.c_str(), lifespan.c_str(), rng() % 2 ? 'M' : 'F',
                              altNames ? "A" : "", person, kSuffixes[rng() % std::size(kSuffixes)],
                              person / 2 + 1, parent.c_str(), summary.c_str(), person * 3,
                              person * 3 + 1, cites.c_str());
        std::fwrite(buf, 1, size_t(n), f);
        bytes += n;
        ++written;
        for (int a = 1; a <= altNames; ++a) {
            n = std::snprintf(buf, sizeof buf, "%s\t%s\t%s\t\t%02d\tI%u\t\t\t\t\t\t\t\t\t\n",
                              Surname(rng).c_str(), given.c_str(), lifespan.c_str(), a, person);
            std::fwrite(buf, 1, size_t(n), f);
            bytes += n;
            ++written;
        }
    }
    bool ok = !std::ferror(f);
    return std::fclose(f) == 0 && ok ? bytes : -1;
}

// True when the file has `lines` lines in key order.
bool CheckSorted(const std::string& path, uint32_t lines, const KeyCollator& coll) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    uint32_t count = 0;
    CollationKey previous, current;
    char key[SortKeyCapacity + 1];
    bool ok = true;
    while ((n = ::getline(&line, &cap, f)) > 0) {
        int k = MakeSortKey(NameKey, line, size_t(n), key);
        coll.Collate(key, k, current);
        if (count > 0 && CompareCollationKeys(previous, current) > 0) ok = false;
        previous.Swap(current);
        ++count;
    }
    std::free(line);
    std::fclose(f);
    return ok && count == lines;
}

bool WriteWhole(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Copies the file from to the file to; its size, or -1.
long long CopyFile(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return -1;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    long long bytes = 0;
    char block[1 << 16];
    size_t got;
    while (out && (got = std::fread(block, 1, sizeof block, in)) > 0) {
        if (std::fwrite(block, 1, got, out) != got) break;
        bytes += (long long)got;
    }
    const bool ok = out && !std::ferror(in) && !std::ferror(out);
    std::fclose(in);
    return out && std::fclose(out) == 0 && ok ? bytes : -1;
}

long PeakResidentKb() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Processor time of this process so far (user and system), in seconds.
double CpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the calling thread so far, in seconds.
double ThreadCpuSeconds() {
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    Schedule schedule = Schedule::Balanced;
    std::string dir;
    bool keep = false;
    bool check = false;
    std::vector<uint32_t> sizes;
    std::string from;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--schedule" && i + 1 < argc) {
            std::string s = argv[++i];
            schedule = s == "cascade" ? Schedule::Cascade : Schedule::Balanced;
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--files" && i + 1 < argc) {
            from = argv[++i];
            if (!from.empty() && from.back() != '/') from += '/';
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--check") {
            check = true;
        } else {
            sizes.push_back(uint32_t(std::strtoul(arg.c_str(), nullptr, 10)));
        }
    }
    if (!from.empty()) sizes = {0};
    if (sizes.empty()) sizes = {10000, 100000, 300000};
    bool madeDir = false;
    if (dir.empty()) {
        char pattern[] = "/tmp/kinloom-sort-bench-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
        madeDir = true;
    }
    if (dir.back() != '/') dir += '/';

    NullRunView view;
    SetCurrentView(&view);
    RunContext ctx;
    ctx.ProgramDir = dir;
    ctx.View = &view;

    const int sortedTables[] = {TmpIndividuals, TmpChildLinks, TmpFamilies,
                                TmpSources,     TmpRepositories, TmpNotes};
    // The collation tables are learnt before, as during a run's parse.
    { CollationWarmup warmup; }
    int status = 0;
    for (uint32_t lines : sizes) {
        long long bytes = 0;
        for (int t : sortedTables) {
            std::string path = TempFilePath(ctx, t);
            if (!from.empty()) {
                const std::string source = from + TempFileTable[t].Name;
                const long long n = CopyFile(source, path);
                if (n < 0) {
                    std::fprintf(stderr, "cannot copy %s\n", source.c_str());
                    return 1;
                }
                bytes += n;
                continue;
            }
            long long n = t == TmpIndividuals ? WriteIndividualFile(path, lines, 20240601u + lines)
                                              : (WriteWhole(path, "") ? 0 : -1);
            if (n < 0) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            bytes += n;
        }

        ctx.CancelFlag = ctx.FatalFlag = 0;
        double cpuStart = CpuSeconds();
        double threadStart = ThreadCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        bool ok;
        std::string collation;
        {
            const std::unique_ptr<SortRoutines> sort = MakeSort(ctx, schedule);
            collation = sort->Collator().UsesLocaleCollation() ? sort->Collator().CollationLocale() : "bytes";
            ok = sort->SortTempFiles();
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double cpu = CpuSeconds() - cpuStart;
        double threadCpu = ThreadCpuSeconds() - threadStart;
        long peak = PeakResidentKb();
        if (ok && check) ok = CheckSorted(TempFilePath(ctx, TmpIndividuals), lines, KeyCollator());
        if (!ok) status = 1;
        std::printf("%-9s %-6s %9u lines %7.1f MB %8.3f s (cpu %7.3f s, run thread %7.3f s) %10.0f lines/s  peak RSS "
                    "%6ld KB%s\n",
                    ScheduleName(schedule),
                    collation.c_str(), lines, double(bytes) / 1e6, seconds, cpu, threadCpu, double(lines) / seconds,
                    peak, ok ? "" : "  FAILED");
        std::fflush(stdout);
    }
    if (!keep) {
        for (int t : sortedTables) std::remove(TempFilePath(ctx, t).c_str());
        if (madeDir) ::rmdir(dir.c_str());
    }
    SetCurrentView(nullptr);
    return status;
}
