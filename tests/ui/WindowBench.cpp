// The window's run against the command line's: converts one GEDCOM file in
// the real main window (offscreen, every box answered) and prints the time
// of the run, the number of times the run pumped the window's events, and how
// often the window actually dispatched them. bench/window-bench.sh runs it
// beside kinloom-cli on the same file.
//
//   ui_window_bench [--pump-every-call] FILE.ged [REPEAT]
//
// --pump-every-call dispatches the events at every pump of the run, as the
// window did before it spaced them out.

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "UiTestSupport.h"

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace


int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int arg = 1;
    if (arg < argc && std::string(argv[arg]) == "--pump-every-call") {
        CKinloomPCDlg::PumpIntervalMs = 0;
        ++arg;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: ui_window_bench [--pump-every-call] FILE.ged [REPEAT]\n");
        return 2;
    }
    ApplyDialogLook();
    const std::string gedcom = argv[arg];
    const int repeat = arg + 1 < argc ? std::max(1, std::atoi(argv[arg + 1])) : 1;
    double best = 0, bestCpu = 0;
    for (int i = 0; i < repeat; ++i) {
        UiFixture fixture;
        fixture.AddUser("Bench User");
        std::unique_ptr<CKinloomPCDlg> window = fixture.OpenWindow();
        window->ChooseGedcomFile(gedcom);
        QApplication::processEvents();
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        window->OnStart();
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        const double cpu = CpuSeconds() - cpuStart;
        const bool finished = !window->QueuedDatabase().empty();
        std::printf("window run %d: %.3f s, cpu %.3f s (%s), %llu pumps, %llu dispatched\n", i + 1, spent.count(), cpu,
                    finished ? "finished" : "not finished",
                    static_cast<unsigned long long>(window->PumpCount()),
                    static_cast<unsigned long long>(window->DispatchCount()));
        if (i == 0 || spent.count() < best) {
            best = spent.count();
            bestCpu = cpu;
        }
        if (!finished) return 1;
    }
    std::printf("window best: %.3f s, cpu %.3f s\n", best, bestCpu);
    return 0;
}
