/*
 * Defines the run's shared counters and its table of intermediate file names, and decides which
 * RunView receives the run's messages and progress.
 */
#include "run/RunContext.h"

#include "run/ProgramState.h"

RunCounters Counters;
uint32_t StepCounter = 0;

// Each entry's position is the index TempFilePath takes; "ErrLog.txt" is index 11.
TempFile TempFileTable[TempFileCount] = {
    {nullptr, "_tmp-In.dat"}, {nullptr, "_tmp-Ev.dat"}, {nullptr, "_tmp-Ch.dat"},
    {nullptr, "_tmp-Fa.dat"}, {nullptr, "_tmp-SC.dat"}, {nullptr, "_tmp-So.dat"},
    {nullptr, "_tmp-RC.dat"}, {nullptr, "_tmp-Re.dat"}, {nullptr, "_tmp-No.dat"},
    {nullptr, "_tmp-Ge.dat"}, {nullptr, "_tmp-Ix.dat"},
    {nullptr, "ErrLog.txt"}, {nullptr, "_tmp-Gz.dat"},
};

std::string TempFilePath(const RunContext& ctx, int index) {
    // The name is appended directly, with no separator added after ProgramDir.
    return ctx.ProgramDir + TempFileTable[index].Name;
}

namespace {
NullRunView nullView;
}  // namespace

RunView& CurrentView() {
    RunView* view = Program().view;
    return view ? *view : nullView;
}
void SetCurrentView(RunView* view) { Program().view = view; }

// A context with its own View uses it; otherwise the registered view is used, or nullView when
// none is registered.
RunView& RunContext::view() const { return View ? *View : CurrentView(); }
