#pragma once
// The routines every stage shares for progress, cancellation and the status
// texts of the window.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "run/RunContext.h"

// String-table ids of the status texts.
enum StatusId {
    IdsSelectFile = 1054, IdsVersion = 1055, IdsProcessing = 1056, IdsCanceled = 1057,
    IdsSuccessful = 1058, IdsChooseName = 1059, IdsFatal = 1060,
    IdsDataWarning = 1061, IdsVersionWarning = 1062
};
// The text of a string-table entry ("" for an unknown id).
const char* StringText(int id);

// Pumps pending events; false (after the cancel notice when showCancelNotice)
// when the run was canceled, else advances the bar one step.
bool StepProgress(RunContext& ctx, int showCancelNotice);
void PumpMessages(RunContext& ctx);

// Waits on `changed` (lock held) until ready() holds, dispatching the
// window's events every 20 ms meanwhile, for a run's thread waiting on a
// second thread; false (after the cancel notice) once the run is canceled.
template <class Ready>
bool WaitPumping(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, RunContext& ctx,
                 Ready ready) {
    while (!changed.wait_for(lock, std::chrono::milliseconds(20), ready)) {
        lock.unlock();
        PumpMessages(ctx);
        const bool canceled = ctx.CancelFlag != 0;
        if (canceled) StepProgress(ctx, 1);
        lock.lock();
        if (canceled) return false;
    }
    return true;
}
void SetProgressRange(RunContext& ctx, uint32_t steps);
void SetStageText(RunContext& ctx, const std::string& text);
void SetStatusText(RunContext& ctx, int stringId);
