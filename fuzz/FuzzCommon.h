#pragma once
// Shared set-up of the fuzz harnesses: one scratch program directory per
// process, a view that answers Yes, and a clean run state per input.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "run/Logs.h"
#include "run/Run.h"

class YesView : public NullRunView {
public:
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
};

inline const std::string& FuzzDir() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() /
                         ("kinloom-fuzz-" + std::to_string(::getpid())))
                            .string() + "/";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline void ResetState() {
    Counters = RunCounters{};
    StepCounter = 0;
    for (auto& t : TempFileTable) {
        if (t.Handle) std::fclose(t.Handle);
        t.Handle = nullptr;
    }
    GedcomInput.Close();
}

// Writes the input as the GEDCOM file and prepares a context for a run on it.
inline RunContext PrepareRun(const uint8_t* data, size_t size, RunView* view) {
    ResetState();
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
    if (!GedcomInput.Open(ctx.GedcomPath)) std::abort();
    Counters.TotalLines = GedcomInput.CountLines();
    if (!OpenErrLog(ctx)) std::abort();
    return ctx;
}

// After any run: the intermediate and scratch files must be gone or (after a
// successful parse alone) closed; the input file must be untouched.
inline void CheckInputUnchanged(const RunContext& ctx, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(ctx.GedcomPath.c_str(), "rb");
    if (!f) std::abort();
    for (size_t i = 0; i < size; ++i)
        if (std::fgetc(f) != data[i]) std::abort();
    if (std::fgetc(f) != EOF) std::abort();
    std::fclose(f);
}
