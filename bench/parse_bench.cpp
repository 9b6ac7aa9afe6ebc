// parse_bench: times the parse stage alone (header pass, then the record
// loop writing the ten intermediate files) on one GEDCOM file.
//
//   parse_bench FILE [REPEATS]
//
// Prints the file size, the line count and, for the best of REPEATS runs,
// the seconds and MB/s of the header pass and of the parse.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "gedcom/GedcomParser.h"
#include "run/Logs.h"
#include "run/RunContext.h"

namespace {

// Wall time since `from`, read from the monotonic clock so clock adjustments during a run cannot
// skew it.
double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parse_bench FILE [REPEATS]\n");
        return 2;
    }
    const std::string input = argv[1];
    // A REPEATS of 0, a negative one or an unparsable one (atoi gives 0) becomes 1; without the
    // argument there are 3 runs.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) {
        std::fprintf(stderr, "parse_bench: cannot read %s\n", input.c_str());
        return 1;
    }
    // MB means 2^20 bytes, e.g. 52428800 bytes gives 50.0.
    const double megabytes = double(st.st_size) / (1024.0 * 1024.0);

    // `mkdtemp` replaces the XXXXXX in place, so `dirTemplate` then names the created folder,
    // which each run uses as ProgramDir.
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "parse-bench-XXXXXX").string();
    if (!::mkdtemp(dirTemplate.data())) {
        std::perror("parse_bench: mkdtemp");
        return 1;
    }
    NullRunView view;
    SetCurrentView(&view);

    // Large start values ensure the first run's times become the best so far.
    double bestHeader = 1e30, bestParse = 1e30;
    uint32_t lines = 0;
    for (int run = 0; run < repeats; ++run) {
        // Each run gets a fresh context, reopens the input and resets `Counters`, so no run sees
        // state left by the previous one.
        RunContext ctx;
        ctx.ProgramDir = dirTemplate + "/";
        ctx.View = &view;
        ctx.GedcomPath = input;
        ctx.GedcomFileName = std::filesystem::path(input).filename().string();
        ctx.Options.DatabaseName = "GenDB";
        if (!GedcomInput.Open(input) || !OpenErrLog(ctx)) {
            std::fprintf(stderr, "parse_bench: cannot open the input or ErrLog.txt\n");
            return 1;
        }
        Counters = RunCounters{};
        // Lines are counted before either timer starts, so counting is outside both measured
        // intervals.
        Counters.TotalLines = lines = GedcomInput.CountLines();

        GedcomParser parser(ctx);
        auto start = std::chrono::steady_clock::now();
        int code = parser.ReadHeader();
        bestHeader = std::min(bestHeader, Seconds(start));
        // Besides 0, result -1207 also lets the parse go ahead; any other code ends the benchmark.
        if (code != 0 && code != -1207) {
            std::fprintf(stderr, "parse_bench: header rejected (%d)\n", code);
            return 1;
        }
        start = std::chrono::steady_clock::now();
        bool ok = parser.ParseGedcomFile();
        bestParse = std::min(bestParse, Seconds(start));
        // ErrLog is closed after each parse because the next run opens it again.
        CloseErrLog();
        if (!ok) {
            std::fprintf(stderr, "parse_bench: the parse failed\n");
            return 1;
        }
        // Counts are printed only once, from the first run.
        if (run == 0)
            std::printf("%s: %.1f MB, %u lines, %u individuals, %u families, %u events, %u notes\n",
                        ctx.GedcomFileName.c_str(), megabytes, unsigned(lines),
                        unsigned(Counters.Individuals), unsigned(Counters.Families),
                        unsigned(Counters.Events), unsigned(Counters.Notes));
    }
    std::filesystem::remove_all(dirTemplate);
    std::printf("  header pass  %8.3f s\n", bestHeader);
    std::printf("  parse        %8.3f s  %7.1f MB/s  %6.2f us/line  (best of %d)\n", bestParse,
                megabytes / bestParse, 1e6 * bestParse / (lines ? lines : 1), repeats);
    return 0;
}
