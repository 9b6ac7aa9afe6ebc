#pragma once
// External merge sort of the intermediate files and of the index.
//
// Lines are read into a small selection of buffers and given out in runs by
// replacement selection; the runs are then merged, a line of an earlier run
// ahead of an equal-keyed line of a later one. The runs are kept in memory up
// to a budget and merged there; a file larger than the budget is sorted in
// chunks of that size, each written to a scratch file in the program
// directory, and the chunks are merged into the sorted file.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/RunContext.h"
#include "run/RunFileNames.h"
#include "sort/SortKey.h"

class SortRoutines {
public:
    explicit SortRoutines(RunContext& ctx);
    virtual ~SortRoutines();
    SortRoutines(const SortRoutines&) = delete;
    SortRoutines& operator=(const SortRoutines&) = delete;

    // Sorts the individual, child-link, family, source, repository and notes
    // files in place. True on success, also after a cancel noticed once a
    // file's sort had finished.
    bool SortTempFiles();
    // Sorts the index file in place; false (FatalFlag set) when it has fewer
    // than two lines. (A run's index comes out of DBCreateIndex in the order
    // its reader searches; this sort is kept for comparing with it.)
    bool SortIndexFile();

    // The error text of a sort without the memory it needs.
    static const char* NoMemoryText();

    int SelectionSize() const { return selectionSize_; }
    const KeyCollator& Collator() const { return *collator_; }

    // For tests: the number of selection buffers that can be allocated
    // before memory "runs out"; negative for no limit.
    static int SelectionAllocationLimit;
    // Bytes of lines (and their bookkeeping) the sort keeps in memory before
    // it writes them out as a sorted chunk; tests make it small.
    static size_t MemoryBudget;
    // Lines merged between two looks at the window (and at Cancel).
    static constexpr uint32_t MergePumpLines = 1024;
    // Whether SortTempFiles sorts the child-link, family, source, repository
    // and notes files on a second thread while it sorts the individual file
    // (tests and the benchmark turn it off to compare).
    static bool UseSecondThread;
    // Files smaller than this many bytes are sorted by the run's thread
    // alone (and when all five are, no second thread starts).
    static uint64_t SecondThreadMinBytes;
    // Files larger than this many bytes are sorted by the run's thread (the
    // second thread keeps only the start of each line, the run's thread maps
    // the whole file to write it).
    static uint64_t SecondThreadMaxBytes;
    // Files kept in memory with at least this many lines are merged from
    // both ends at once when a second thread is there: the run's thread
    // writes the lines from the front, the second thread orders those from
    // the back.
    static uint32_t SharedMergeMinLines;
    // For tests: the run's thread starts its share of a merge only once the
    // second thread has begun its own, so that both take part.
    static bool SharedMergeWaitsForBack;
    // The most lines (read, or merged) the sort handled between two looks
    // at the window so far: the bound of the time Cancel waits.
    uint32_t LongestStretchWithoutPump() const { return longestStretch_; }
    // Lines the second thread merged from the back so far.
    uint32_t LinesMergedFromBack() const { return linesFromBack_; }

protected:
    // Merges the runs that replacement selection forms, once the selection
    // holds the file's first lines, into the sorted file: in memory, chunk
    // by chunk when the file is larger than the budget. The tests and the
    // sort benchmark compare it with the cascade of passes
    // (tests/sort/CascadeSort.h).
    virtual bool MergeSchedule(SortKeyKind kind);

private:
    friend class CascadeSortRoutines;
    class SecondThread;

    // The lines of a merge that the run's thread (from the front) and the
    // second thread (from the back) share: each side takes a batch of lines
    // at a time until all are taken, so the two shares always add up to the
    // whole file.
    struct MergeShare {
        static constexpr uint32_t Batch = 256;
        uint32_t total = 0;
        std::atomic<uint32_t> taken{0};
        std::atomic<bool> stop{false};
        // The number of lines of the next batch, 0 when all are taken.
        uint32_t Take() {
            const uint32_t from = taken.fetch_add(Batch, std::memory_order_relaxed);
            return from >= total ? 0 : std::min(Batch, total - from);
        }
    };

    // The error texts, "%s" standing for a file name.
    static constexpr const char* Sr001 = "Fatal Error #sr001 opening file: %s    \n";
    static constexpr const char* Sr002 = "\nFatal Error #sr002 renaming file: %s    \n";
    static constexpr const char* Sr003 = "\nFatal Error #sr003 reading input file    \n";
    static constexpr const char* Sr004 = "\nFatal Error #sr004 reading input file    \n";
    static constexpr const char* Sr005 = "\nFatal Error #sr005 reading file: %s    \n";
    static constexpr const char* Sr006 = "\nFatal Error #sr006 writing to file: %s    \n";
    static constexpr const char* Sr007 = "\nFatal Error #sr007 reading file: %s    \n";
    static constexpr const char* Sr008 = "\nFatal Error #sr008 writing to file: %s    \n";
    static constexpr const char* Sr009 = "\nFatal Error #sr009 renaming file: %s    \n";
    static constexpr const char* Sr012 = "\nFatal Error #sr012 opening file: %s    \n";
    static constexpr const char* Sr013 = "\nFatal Error #sr013 renaming file: %s    \n";
    static constexpr const char* Sr014 = "\nFatal Error #sr014 opening file: %s    \n";
    static constexpr const char* Sr015 = "\nFatal Error #sr015 renaming file: %s    \n";
    // stdio buffer of every scratch file, and of the file being sorted.
    static constexpr size_t FileBufferSize = 1 << 15;

    static constexpr int RunFileCount = SortRunFileCount;
    static constexpr int OutputRun = 23;
    static constexpr int MaxSelection = 24;

    struct LineBuffer {
        char* data = nullptr;
        size_t capacity = 0;
        size_t length = 0;
        ~LineBuffer();
        bool Allocate(size_t bytes);
        void Free();
        // Reads one line, adding the newline a last line may lack. 1: a line,
        // 0: end of file, -1: read error.
        int ReadLine(std::FILE* f);
    };

    struct SelectionBuffer {
        LineBuffer line;
        // Where the line begins in the input.
        uint32_t inputOffset = 0;
        std::unique_ptr<KeyValue> key = std::make_unique<KeyValue>();
    };

    struct RunFile {
        std::FILE* Handle = nullptr;
        char Name[16] = {};
        LineBuffer HeadLine;
        // The head line's key: its prefix always, its text once a comparison
        // needed it (headReady).
        KeyValue HeadKey;
        bool headReady = false;
        bool AtEnd = true;
    };

    // A line kept in memory: its key's prefix and its place in store_.
    struct StoredLine {
        uint64_t prefix;
        uint32_t offset;
        uint32_t length;
        uint8_t prefixInfo;
    };

    // The order of a file's lines that the second thread found: each line's
    // place in the file and its length (with the newline a last line may
    // lack), in sorted order. The run's thread writes the lines from its own
    // mapping of the file in the place of the file's own sort (the same scratch
    // files, progress and errors as the sort's writing of its output).
    struct SortedLines {
        std::vector<std::pair<uint32_t, uint32_t>> lines;
        // Whether every line lies within a file of size bytes.
        bool Fit(uint64_t size) const;
    };
    bool WriteSortedLines(const SortedLines& sorted, const char* file, size_t size);
    // Closes the sorted output and gives it the name "_results.dat".
    bool FinishSortedOutput();
    // Sorts the open input into memory (only on the second thread's own
    // object): false when the file does not fit in the memory budget, could
    // not be read or the sort was stopped.
    bool SortIntoMemory(std::FILE* input, uint64_t bytes, SortKeyKind kind, SortedLines& out);
    // The cancel the sort looks at: the run's, or the second thread's stop.
    bool Stopped() const { return stop_ ? stop_->load(std::memory_order_relaxed) : ctx_.CancelFlag != 0; }
    bool SortFile(SortKeyKind kind);

    // Replacement selection.
    bool ReadIntoSelection();
    bool ReadIntoSelection(int position);
    bool ReadNextLine(LineBuffer& line, bool& atEnd, const char* errorText);
    // Reads the next line of the input into line, as LineBuffer::ReadLine
    // does, from blocks of the input read whole: 1 a line, 0 the end, -1 a
    // read error (or no memory for a longer line).
    int ReadInputLine(LineBuffer& line);
    bool ProgressStep();
    void OrderSelection(int n);
    int PickNextLine(int n);
    void MakeKey(SortKeyKind kind, const LineBuffer& line, KeyValue& key);
    // The text of a key whose prefix is known, from its line.
    void MakeKeyText(const char* line, size_t length, KeyValue& key);

    // Runs kept in memory and chunks.
    bool SortFileStored();
    bool SpillStore();
    // With a share, only the lines of the batches it gives out.
    bool MergeStore(RunFile& output, bool plain, MergeShare* share = nullptr);
    // The merge of the stored runs into the sorted output or a chunk file,
    // shared with the second thread.
    bool MergeStoreShared(RunFile& output, bool plain);
    // Whether the stored runs are merged with the second thread's help.
    bool SharesMerge() const;
    // On the second thread's object: the stored runs of source merged from
    // the back, largest line first (the later run's line first on equal
    // keys), as many lines as the share gives out, their numbers into lines.
    void MergeStoreBackward(const SortRoutines& source, MergeShare& share, std::vector<uint32_t>& lines);
    bool MergeChunks(const std::vector<int>& files, RunFile& output, bool plain);
    // A stored line's text: in store_, or in the mapped input at its place
    // there, where a last line without its newline lacks it.
    const char* Text(const StoredLine& l) const { return (mapped_ ? mapped_ : store_.data()) + l.offset; }
    uint32_t Present(const StoredLine& l) const {
        return mapped_ && l.offset + uint64_t(l.length) > mappedSize_ ? l.length - 1 : l.length;
    }
    bool WriteStored(RunFile& file, const StoredLine& l, bool plain);
    // Sorts the open input with the lines kept in place in its mapping.
    bool SortMapped(SortKeyKind kind, const char* text, size_t size);
    bool WriteLine(RunFile& file, const char* data, uint32_t length, uint64_t prefix, uint8_t prefixInfo,
                   bool plain);
    bool ReadRecord(RunFile& run, const char* errorCode);
    bool FlushRunFile(RunFile& file, const char* errorCode);
    // Creates run file number (empty, for reading and writing).
    bool CreateRun(int number);
    void RemoveRun(int number);
    // After each line merged: every MergePumpLines lines of work without a
    // look at the window, the window's events, and false (after the cancel
    // notice) when the run was canceled.
    bool MergeStep();
    // Counts one line of work since the last look at the window.
    void Worked();

    bool FinishMerge(bool cancelled);
    bool OpenRunFiles();
    void CloseRunFiles();
    void AllocateSelection();
    void FreeSelection();

    // Shows the text (its "%s" filled with name) in an error box, logs it and
    // sets FatalFlag.
    void ReportSortError(const char* format, const std::string& name = "");
    std::string Path(const char* name) const { return ctx_.ProgramDir + name; }

    RunContext& ctx_;
    std::unique_ptr<KeyCollator> collator_;
    RunFile runs_[RunFileCount];
    std::unique_ptr<SelectionBuffer> buffers_[MaxSelection];
    int order_[MaxSelection] = {};
    int selectionSize_ = MaxSelection;
    int activeCount_ = 0;
    uint32_t sortLinesRead_ = 0;
    std::unique_ptr<KeyValue> lastKey_ = std::make_unique<KeyValue>();
    bool lastKeyEmpty_ = true;
    // The lines of the current chunk, as replacement selection gave them
    // out, and the first line of each of its runs.
    std::vector<char> store_;
    std::vector<StoredLine> stored_;
    std::vector<uint32_t> storeRuns_;
    // The run files that hold the file's sorted chunks, in order.
    std::vector<int> chunks_;
    uint64_t inputBytes_ = 0;
    uint32_t workSincePump_ = 0;
    uint32_t longestStretch_ = 0;
    uint32_t linesFromBack_ = 0;
    std::FILE* input_ = nullptr;
    // The block of the input being read (SortFile starts a new one).
    std::unique_ptr<char[]> inputBlock_;
    size_t inputBegin_ = 0, inputEnd_ = 0;
    // Bytes of the input read into lines so far, and where the last line
    // read began.
    uint64_t inputUsed_ = 0, lineStart_ = 0;
    // The input mapped whole, when its lines are stored in place.
    const char* mapped_ = nullptr;
    uint64_t mappedSize_ = 0;
    // With memoryOutput_: the place in the input of each stored line and its
    // length (only the bytes its key depends on are stored).
    std::vector<uint32_t> storedInput_, storedLength_;
    SortKeyKind kind_ = NameKey;
    char keyText_[SortKeyCapacity + 1] = {};
    // Set on the second thread's object: it reports nothing, looks at no
    // window and writes no file; a failure only marks its result unusable.
    const std::atomic<bool>* stop_ = nullptr;
    bool failed_ = false;
    SortedLines* memoryOutput_ = nullptr;
    // The second thread, while SortTempFiles or SortIndexFile runs.
    SecondThread* helper_ = nullptr;
};
