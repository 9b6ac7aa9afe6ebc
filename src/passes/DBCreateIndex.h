#pragma once
// Makes the name index: one line per individual line, giving its
// identifier, its entry number (line position) and whether it is an
// alternate-name line, ordered by identifier.
//
// The index's only reader (DBIndiRefSwap) looks identifiers up by their
// bytes, so the lines are put in that order in memory: the identifier's
// bytes, then the flag, then the entry number. A run hands them to
// DBIndiRefSwap in memory (passes/IndexHandOver.h); without a hand-over they
// are written once to "_tmp-Ix.dat" in that order. No sort follows; the run
// log and the progress bar still show the index sort they always did (its
// stage text, steps and entries, the file's name among them).
//
// A file large enough is read in two parts: a second thread reads and orders
// the part from a line's start near the middle on while the run's thread
// reads the part before; the run's thread then takes the second part over,
// with the progress ticks of its lines (see SecondPart in the .cpp file).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "passes/IndexHandOver.h"
#include "run/RunContext.h"

class DBCreateIndex {
public:
    explicit DBCreateIndex(RunContext& ctx) : ctx_(ctx) {}

    // CreateIndex, then the index sort's log entries and steps. An index of
    // fewer than two entries ends the run with TooFewNamesText.
    bool Run(IndexHandOver* handOver = nullptr);
    static const char* TooFewNamesText();
    // The index into handOver (which it replaces) or, without one, into
    // "_tmp-Ix.dat". False after an error (reported) or a cancel.
    bool CreateIndex(IndexHandOver* handOver = nullptr);

    // Lines put in order in one go (a block sorted, or the merge's lines
    // between two looks at the window), at most.
    static constexpr uint32_t SortBlockLines = 16384;
    static constexpr uint32_t MergePumpLines = 1024;
    // The most lines ordered or written between two looks at the window in
    // the last CreateIndex: the bound of the time Cancel waits there.
    uint32_t LongestStretchWithoutPump() const { return longestStretch_; }

    // Whether a second thread reads the second part of an individual file of
    // at least SecondThreadMinBytes bytes (tests turn it off to compare).
    static bool UseSecondThread;
    static uint64_t SecondThreadMinBytes;
    // For tests: the second thread gives its part up (as after a read
    // error there); it hands its part over only once the run's thread stops
    // waiting for it.
    static bool SecondThreadGivesUp;
    static bool SecondThreadHeld;
    // For tests: no memory for the hand-over's lines.
    static bool HandOverFindsNoMemory;
    // Lines the second thread read in the last CreateIndex.
    uint32_t LinesFromSecondThread() const { return linesFromSecond_; }

private:
    class OrderedIndex;
    class SecondPart;
    // Starts the second thread on the part of the open individual file from
    // split on, when the file is large enough; null (split 0) when not.
    std::unique_ptr<SecondPart> StartSecondPart(std::FILE* in, uint64_t& split);
    // The index sort as the run shows it: stage text, progress steps and run
    // log entries. False after a cancel.
    bool ShowIndexSort();
    // Hands the lines of index to take(line) in order, looking at the
    // window between; false as soon as take or a look says so.
    template <class Take>
    bool Merge(OrderedIndex& index, Take take);
    // Writes the index in order; false after a write error (reported) or a
    // cancel.
    bool WriteOrdered(OrderedIndex& index, std::FILE* out, const std::string& path);
    // Puts the index in order into handOver; false after a cancel. Throws
    // std::bad_alloc.
    bool HandOver(OrderedIndex& index, IndexHandOver& handOver);
    // Reports that the index found no memory.
    void ReportNoMemory();
    // A look at the window after `lines` lines of work since the last one;
    // false (after the cancel notice) once the run is canceled.
    bool Look(uint32_t lines);

    RunContext& ctx_;
    uint32_t longestStretch_ = 0;
    uint32_t linesFromSecond_ = 0;
};
