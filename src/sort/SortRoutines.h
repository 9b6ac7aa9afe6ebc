#pragma once
// External merge sort of the intermediate files and of the index.
//
// Lines are read into a small selection of buffers and written out in runs by
// replacement selection; the runs are then merged, a line of an earlier run
// ahead of an equal-keyed line of a later one. Memory stays at the selection
// and the merge heads whatever the size of the file; the scratch files live in
// the program directory.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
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
    // than two lines.
    bool SortIndexFile();

    int SelectionSize() const { return selectionSize_; }
    const KeyCollator& Collator() const { return *collator_; }

    // For tests: the number of selection buffers that can be allocated
    // before memory "runs out"; negative for no limit.
    static int SelectionAllocationLimit;

protected:
    // Merges the runs that replacement selection forms, once the selection
    // holds the file's first lines, into the sorted file: merges of at most
    // 12 consecutive runs, level by level, so that every line is merged
    // about log12(runs) times. The tests and the sort benchmark compare it
    // with the cascade of passes (tests/sort/CascadeSort.h).
    virtual bool MergeSchedule(SortKeyKind kind);

private:
    friend class CascadeSortRoutines;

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
        LineBuffer Line;
        CollationKey Key;
    };

    struct RunFile {
        std::FILE* Handle = nullptr;
        char Name[16] = {};
        LineBuffer HeadLine;
        CollationKey HeadKey;
        // The balanced schedule's head key as stored in the file, written on
        // as it is.
        std::vector<uint8_t> HeadCoded;
        uint32_t HeadCodedLength = 0;
        bool AtEnd = true;
    };

    bool SortOneFile(int number, const char* name, SortKeyKind kind);
    bool SortFile(SortKeyKind kind);

    // Replacement selection.
    bool ReadIntoSelection();
    bool ReadIntoSelection(int position);
    bool ReadNextLine(LineBuffer& line, bool& atEnd, const char* errorText);
    bool ProgressStep();
    void OrderSelection(int n);
    int PickNextLine(int n);
    void MakeKey(SortKeyKind kind, const LineBuffer& line, CollationKey& key);

    // The balanced schedule.
    bool SortFileBalanced();
    bool WriteRecord(RunFile& file, const LineBuffer& line, const uint8_t* coded,
                     uint32_t codedLength, uint32_t keyLength);
    bool WriteRunEnd(RunFile& file);
    bool MergeGroup(const int* inputs, int count, RunFile* output, bool plain);
    bool ReadRecord(RunFile& run, const char* errorCode);
    bool FlushRunFile(RunFile& file, const char* errorCode);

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
    CollationKey lastKey_;
    std::vector<uint8_t> coded_;
    bool lastKeyEmpty_ = true;
    std::FILE* input_ = nullptr;
    SortKeyKind kind_ = NameKey;
    char keyText_[SortKeyCapacity + 1] = {};
};
