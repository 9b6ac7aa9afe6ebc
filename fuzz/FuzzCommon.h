#pragma once
// Shared set-up of the fuzz harnesses: one scratch program directory per
// process, a view that answers Yes, and a clean run state per input.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/RunConversion.h"
#include "gedcom/GedcomFile.h"
#include "run/Logs.h"

class YesView : public NullRunView {
public:
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
};

// Stops the process with a message the fuzzer shows with the crash.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "\n*** broken invariant: %s\n", what);
    std::abort();
}

// The scratch program directory of this process, removed when it exits.
inline const std::string& FuzzDir() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() /
                         ("kinloom-fuzz-" + std::to_string(::getpid())))
                            .string() + "/";
        std::filesystem::create_directories(d);
        return d;
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FuzzDir(), ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

// Writes the input as the GEDCOM file and prepares a context for a run on it.
inline RunContext PrepareRun(const uint8_t* data, size_t size, RunView* view) {
    ResetRunState();
    RunContext ctx;
    ctx.ProgramDir = FuzzDir();
    ctx.GedcomPath = ctx.ProgramDir + "input.ged";
    ctx.GedcomFileName = "input.ged";
    ctx.Options.DatabaseName = "Fuzz";
    ctx.View = view;
    ctx.UserName = "Fuzz";
    ctx.UserInstallDir = ctx.ProgramDir;
    SetCurrentView(view);
    if (std::FILE* f = std::fopen(ctx.GedcomPath.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    if (!GedcomInput.Open(ctx.GedcomPath)) Broken("cannot open the input");
    Counters.TotalLines = GedcomInput.CountLines();
    if (!OpenErrLog(ctx)) Broken("cannot open ErrLog.txt");
    return ctx;
}

// The input file must be exactly the bytes it was written with.
inline void CheckInputUnchanged(const RunContext& ctx, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(ctx.GedcomPath.c_str(), "rb");
    if (!f) Broken("input file gone");
    for (size_t i = 0; i < size; ++i)
        if (std::fgetc(f) != data[i]) Broken("input file changed");
    if (std::fgetc(f) != EOF) Broken("input file grew");
    std::fclose(f);
}

// The names in the program directory besides the given ones.
inline std::set<std::string> FilesBesides(const RunContext& ctx, std::set<std::string> expected) {
    std::set<std::string> extra;
    for (const auto& e : std::filesystem::directory_iterator(ctx.ProgramDir)) {
        std::string name = e.path().filename().string();
        if (!expected.count(name)) extra.insert(name);
    }
    return extra;
}

inline void CheckNoLeftovers(const RunContext& ctx, std::set<std::string> expected) {
    std::set<std::string> extra = FilesBesides(ctx, std::move(expected));
    if (extra.empty()) return;
    std::fprintf(stderr, "\n*** left in the program directory:");
    for (const std::string& n : extra) std::fprintf(stderr, " %s", n.c_str());
    Broken("files left behind");
}
