#pragma once
// The program-wide state of the conversion core, gathered in one aggregate.
//
// The stages reach a few program-wide variables directly by their fixed
// names: the counters, the step counter and the temp-file table
// (RunContext.h), and the GEDCOM input of the reader. Everything else the
// core keeps beyond one call lives here, so that it can be seen whole in one
// place.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class RunView;
struct ReaderState;   // the GEDCOM reader's part, gedcom/ReaderState.h

// Wall time and processor time of one stage, or of one pass of the database
// stage, during the last run.
struct StageTiming {
    std::string name;   // "Parse", "Sort", "Database", "Install", or the pass's class name
    int level = 0;      // 0 a stage, 1 a pass of the database stage
    double seconds = 0;
    double cpuSeconds = 0;   // user and system time of the process
};

// A stdio buffer handed to a stream by GiveStreamBuffer. Streams are told
// apart by their address alone, also once closed.
struct GivenStreamBuffer {
    std::uintptr_t stream = 0;
    char* buffer = nullptr;
};

struct ProgramState {
    // The view of the messages shown outside a run's context (SetCurrentView);
    // none before a front end registers one.
    RunView* view = nullptr;

    // The run log "Logfile.txt" and the entries gathered by LogBatch objects.
    struct RunLogState {
        std::FILE* file = nullptr;
        std::string path;
        int batchDepth = 0;            // LogBatch objects alive
        std::string batchedEntries;    // gathered by them, not yet written
    } runLog;

    // The buffers given to streams that may still be open.
    std::vector<GivenStreamBuffer> streamBuffers;

    // The stages and passes of the last run in the order they ended (a pass
    // before its stage); RunConversion empties the list when it starts.
    std::vector<StageTiming> stageTimings;

    // For tests: the run file name whose writes fail (FailWritesToRunFile).
    std::string writeFaultFile;

    // The files the run made in ProgramDir, by path, as they were when made
    // (RunFiles.h): a run file opened again must still be the same file.
    // Guarded by runFilesMutex, as a helper thread may open run files too.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        uid_t owner = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    std::map<std::string, FileIdentity> runFiles;
    std::mutex runFilesMutex;

    // For tests: called after each stage of a run and each pass of its
    // database stage with its name ("Parse", "DBCombFiles" ...), and by the
    // Start command with "Unpack" once it has unpacked a GEDZIP archive, so a
    // test can act on the files between two steps. Stays until the test
    // clears it.
    std::function<void(const std::string&)> afterRunStep;

    // The GEDCOM reader's transliterator, made by the reader when it first
    // needs it and dropped by Reset. This layer cannot name the type, so the
    // reader hands over its own deleter with it.
    std::unique_ptr<ReaderState, void (*)(ReaderState*)> reader{nullptr, nullptr};

    // Back to the state before a run: the counters and the step counter zero,
    // every open handle of the temp-file table closed (its buffer released),
    // no timings, no run files known, and the reader's part gone. What is set up around runs
    // stays until its owner ends it: the run log (CloseRunLog), the view
    // (SetCurrentView), a test's write fault (FailWritesToRunFile), and the
    // buffers of streams still open elsewhere. The GEDCOM input belongs to
    // the reader, above this layer: ResetRunState (app/RunConversion.h)
    // closes it besides.
    void Reset();
};

// The one instance. It is never destroyed: a stream may still be closed
// during the program's exit.
ProgramState& Program();
