// The database viewer's reading, measured: what the window does to open a
// database and show its index, then the whole-file work that only runs on
// request (checking every record, the Problems list).
//     view_bench FILE.pdb [open|all]
// Prints each step's wall and processor time and the peak resident memory
// after it.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "Measure.h"
#include "pdb/DatabaseFile.h"
#include "pdb/Genealogy.h"

namespace {

// Runs `work` once and prints its wall time, the processor time it used (difference of two `Cpu`
// readings) and the peak memory reported after it.
template <typename F>
void Step(const char* name, F&& work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = Cpu();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s %8.3f s  cpu %7.3f s  peak %6.1f MB\n", name, wall, Cpu() - cpu, PeakMb());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: view_bench FILE.pdb [open|all]\n");
        return 64;
    }
    // With no mode, or "all", the on-request steps run too; any other word, such as "open", runs
    // only the opening steps.
    const bool all = argc < 3 || std::strcmp(argv[2], "all") == 0;
    try {
        // These readings span the four opening steps and the `Genealogy` construction, giving the
        // "== open" total.
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = Cpu();
        // Created inside a step so that opening is timed on its own; the lambda assigns the
        // pointer, which is deleted after the last step.
        DatabaseFile* file = nullptr;
        Step("open: header, record list", [&] { file = new DatabaseFile(argv[1]); });
        // Built outside any step, so its cost appears only in the opening total.
        Genealogy tree(*file);
        Step("section counts (status bar)", [&] {
            // Results are discarded; only the time to get them is measured.
            for (int s = 0; s < DatabaseSectionCount; ++s) file->EntryCount(s);
        });
        Step("first 40 index lines", [&] {
            // Bounded by `IndexSize`, so an index shorter than 40 lines is read in full.
            for (uint32_t n = 0; n < 40 && n < tree.IndexSize(); ++n) tree.Index(n);
        });
        Step("first person's page", [&] { tree.Person(0); });
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-34s %8.3f s  cpu %7.3f s  peak %6.1f MB\n", "== open and show the index", wall,
                    Cpu() - cpu0, PeakMb());
        std::printf("   %u records, %u index lines, %u notes\n", unsigned(file->Header().recordCount),
                    tree.IndexSize(), file->EntryCount(NotesSection));
        if (all) {
            Step("search as you type (8 letters)", [&] {
                const char* typed = "Martinez";
                // Each prefix is searched in turn, "M", "Ma" up to "Martinez": 8 calls, as when
                // typing.
                for (size_t k = 1; k <= std::strlen(typed); ++k) tree.FindName(std::string(typed, k));
            });
            Step("index scrolled end to end", [&] {
                for (uint32_t n = 0; n < tree.IndexSize(); ++n) tree.Index(n);
            });
            Step("every record checked", [&] { file->CheckAll(); });
            size_t problems = 0;
            // Only the size is kept; it is printed after the timing line.
            Step("Problems list", [&] { problems = tree.FindProblems().size(); });
            std::printf("   %zu problems\n", problems);
        }
        delete file;
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "view_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
