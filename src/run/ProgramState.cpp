/*
 * Holds the one ProgramState, created on first use and never freed, and the Reset that clears a
 * run's state.
 */
#include "run/ProgramState.h"

#include "run/RunContext.h"
#include "run/StreamBuffers.h"

ProgramState& Program() {
    static ProgramState* const state = new ProgramState;
    return *state;
}

void ProgramState::Reset() {
    stageTimings.clear();
    {
        std::lock_guard<std::mutex> lock(runFilesMutex);
        runFiles.clear();
    }
    reader.reset();
    Counters = RunCounters{};
    StepCounter = 0;
    for (TempFile& t : TempFileTable) {
        CloseStream(t.Handle);
        // Each handle is set to null once closed, so a second Reset closes nothing twice.
        t.Handle = nullptr;
    }
}
