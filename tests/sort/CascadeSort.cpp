/*
 * Implements the cascade merge schedule, which serves as an oracle for the sort. MergeSchedule
 * fills run files with lines from the selection, the runs inherited from SortRoutines, and calls
 * MergeRuns to merge them into the run at OutputRun. After FinishMerge, the holder file either
 * becomes the results file or becomes run 0 of the next pass. The loop repeats until the selection
 * has no active lines left.
 */
#include "sort/CascadeSort.h"

#include <cstdio>
#include <string>

#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {

const char* const Sr010 = "\nFatal Error #sr010 renaming file: %s    \n";
const char* const Sr011 = "\nFatal Error #sr011 opening file: %s    \n";

}  // namespace

// Each pass merges up to 23 runs, the first of them from the second pass on
// being the result of all earlier passes.
bool CascadeSortRoutines::MergeSchedule(SortKeyKind kind) {
    if (!OpenRunFiles()) return false;
    // r is the run now being filled. The first pass starts at run 0; later passes start at run 1,
    // because run 0 holds the result so far.
    int r = 0;
    for (;;) {
        lastKeyEmpty_ = true;
        for (;;) {
            // A negative position means no line can continue the current run, so the next run
            // begins.
            int position = PickNextLine(activeCount_);
            if (position >= 0) {
                const LineBuffer& line = buffers_[order_[position]]->line;
                RunFile& run = runs_[r];
                if (std::fwrite(line.data, 1, line.length, run.Handle) != line.length) {
                    ReportSortError(Sr008, run.Name);
                    return false;
                }
                if (!ReadIntoSelection(position)) return false;
                if (ctx_.CancelFlag) return false;
            }
            if (activeCount_ == 0) break;
            if (position >= 0) continue;
            // Once every input run has had its turn, this pass stops filling runs and merges them.
            if (++r == OutputRun) break;
        }
        for (int i = 0; i < OutputRun; ++i)
            if (!FlushRunFile(runs_[i], Sr008)) return false;
        if (!MergeRuns(kind)) return false;
        if (!FinishMerge(false)) return false;
        if (activeCount_ == 0) {
            // Any earlier results file is removed before the holder file is renamed onto its name.
            std::remove(Path(SortResultsName).c_str());
            if (RenameRunFile(Path(SortHolderName), Path(SortResultsName)) != 0) {
                ReportSortError(Sr009, SortHolderName);
                return false;
            }
            return true;
        }
        // The result so far becomes run 0 of the next pass.
        if (!OpenRunFiles()) return false;
        RunFile& first = runs_[0];
        CloseStream(first.Handle);
        first.Handle = nullptr;
        std::string firstPath = Path(first.Name);
        std::remove(firstPath.c_str());
        if (RenameRunFile(Path(SortHolderName), firstPath) != 0) {
            ReportSortError(Sr010, SortHolderName);
            return false;
        }
        first.Handle = OpenRunFile(firstPath, "r+");
        if (!first.Handle) {
            ReportSortError(Sr011, first.Name);
            return false;
        }
        GiveStreamBuffer(first.Handle, FileBufferSize);
        r = 1;
    }
}

// ReadLine returns a negative value on error, 0 at end of file, and otherwise a line. An empty run
// is marked AtEnd, so MergeRuns skips it from the start.
bool CascadeSortRoutines::LoadRunHead(RunFile& run, SortKeyKind kind, const char* errorCode) {
    // The run was just written, so reading must restart from its beginning.
    std::rewind(run.Handle);
    run.AtEnd = false;
    int got = run.HeadLine.ReadLine(run.Handle);
    if (got < 0) {
        ReportSortError(errorCode, run.Name);
        return false;
    }
    if (got == 0) run.AtEnd = true;
    else MakeKey(kind, run.HeadLine, run.HeadKey);
    return true;
}

bool CascadeSortRoutines::MergeRuns(SortKeyKind kind) {
    for (int i = 0; i < OutputRun; ++i)
        if (!LoadRunHead(runs_[i], kind, Sr005)) return false;
    RunFile& out = runs_[OutputRun];
    for (;;) {
        int best = -1;
        // A linear scan picks the smallest head key. The strict "<" keeps the lowest-numbered run
        // on ties, so equal keys leave run 0, the earlier result, before any newer run.
        for (int i = 0; i < OutputRun; ++i) {
            if (runs_[i].AtEnd) continue;
            if (best < 0 || collator_->CompareValues(runs_[i].HeadKey, runs_[best].HeadKey) < 0) best = i;
        }
        if (best < 0) break;
        RunFile& run = runs_[best];
        if (std::fwrite(run.HeadLine.data, 1, run.HeadLine.length, out.Handle) != run.HeadLine.length) {
            ReportSortError(Sr006, out.Name);
            return false;
        }
        int got = run.HeadLine.ReadLine(run.Handle);
        if (got < 0) {
            ReportSortError(Sr007, run.Name);
            return false;
        }
        if (got == 0) run.AtEnd = true;
        else MakeKey(kind, run.HeadLine, run.HeadKey);
    }
    return FlushRunFile(out, Sr006);
}
