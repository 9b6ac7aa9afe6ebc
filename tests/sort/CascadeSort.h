#pragma once
// The sort with the cascade of passes in place of its own merging (runs kept
// in memory, chunks beyond the memory budget; Schedule::Balanced below): each
// pass merges up to 22 new runs, as replacement selection forms them, with
// the whole result so far, in run files, so every line is merged once per
// pass. Both write the same sorted file; the tests use the cascade as the
// sort's oracle, and the sort benchmark for comparison.

#include <memory>

#include "sort/SortRoutines.h"

class CascadeSortRoutines : public SortRoutines {
public:
    using SortRoutines::SortRoutines;

protected:
    bool MergeSchedule(SortKeyKind kind) override;

private:
    // Merges runs 0 to 22 into run 23.
    bool MergeRuns(SortKeyKind kind);
    // Reads the first line of a run and its key.
    bool LoadRunHead(RunFile& run, SortKeyKind kind, const char* errorCode);
};

// The two schedules, for the tests and the benchmark that compare them.
enum class Schedule { Balanced, Cascade };
inline const char* ScheduleName(Schedule s) { return s == Schedule::Balanced ? "balanced" : "cascade"; }

// A sort stage that merges by the given schedule.
inline std::unique_ptr<SortRoutines> MakeSort(RunContext& ctx, Schedule schedule) {
    if (schedule == Schedule::Cascade) return std::make_unique<CascadeSortRoutines>(ctx);
    return std::make_unique<SortRoutines>(ctx);
}
