// The viewer's worst pages, measured on databases made to be costly: notes
// whose ids all share one string hash, references repeated 2,000 and 32,000
// times, distinct references that multiply, and a 64 MB note flood.
//     page_bench --write DIR     writes the databases into DIR (two small
//                                ones are the database fuzzer's seeds)
//     page_bench FILE.pdb        opens one as the viewer does and builds its
//                                costliest pages and the Problems list
// Prints each step's wall and processor time, the entries it read and the
// peak resident memory after it.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Measure.h"
#include "pdb/DatabaseFile.h"
#include "pdb/Genealogy.h"
#include "support/FloodDatabases.h"

namespace {

int Write(const std::string& dir) {
    struct Flood {
        const char* name;
        std::vector<std::vector<std::string>> sections;
    };
    const Flood floods[] = {
        {"notes-ordinary-100k", flood::NoteFlood(flood::OrdinaryIds(100000))},
        {"notes-colliding-100k", flood::NoteFlood(flood::CollidingIds(100000))},
        {"notes-colliding-2000", flood::NoteFlood(flood::CollidingIds(2000))},   // a fuzzing seed
        {"refs-2000x2000", flood::MultipliedReferences(2000)},                 // a fuzzing seed
        {"refs-32000x32000", flood::MultipliedReferences(32000)},
        {"cross-10000x300", flood::CrossReferences(10000, 300)},
        {"notes-colliding-64mb", flood::NoteFlood(flood::CollidingIds(2200000))},
    };
    for (const Flood& f : floods) {
        const std::string path = dir + "/" + f.name + ".pdb";
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = flood::Pack(f.sections);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "page_bench: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return Write(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_bench --write DIR | page_bench FILE.pdb\n");
        return 64;
    }
    try {
        DatabaseFile* file = nullptr;
        auto step = [&](const char* name, auto&& work) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu = Cpu();
            const uint64_t entries = file ? file->WorkDone().entries : 0;
            work();
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-30s %8.3f s  cpu %7.3f s  %8llu entries  peak %6.1f MB\n", name, wall, Cpu() - cpu,
                        (unsigned long long)(file->WorkDone().entries - entries), PeakMb());
        };
        const auto start = std::chrono::steady_clock::now();
        step("open and count the sections", [&] {
            file = new DatabaseFile(argv[1]);
            for (int s = 0; s < DatabaseSectionCount; ++s) file->EntryCount(s);
        });
        Genealogy tree(*file);
        // John (entry 1) carries the floods' references and notes.
        step("John's page", [&] { tree.Person(1); });
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-30s %8.3f s  %38s peak %6.1f MB\n", "== open and show the page", wall, "", PeakMb());
        step("every person's page", [&] {
            for (uint32_t n = 0; n < tree.IndexSize(); ++n) tree.Person(n);
        });
        step("the family's page", [&] { tree.Family(0); });
        size_t problems = 0, more = 0;
        step("Problems list", [&] { problems = tree.FindProblems(10000, &more).size() + more; });
        std::printf("   %u notes, %u events, %u citations, %zu problems\n", file->EntryCount(NotesSection),
                    file->EntryCount(EventsSection), file->EntryCount(CitationsSection), problems);
        delete file;
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "page_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
