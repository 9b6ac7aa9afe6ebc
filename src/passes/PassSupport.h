#pragma once
// What the assembly passes share: the lookup array, the progress tick, the
// error reports and the in-place rewrite of an intermediate file through the
// work file "_tmpFile.dat" (or into a part of the combined stream).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "passes/TabFields.h"
#include "run/Logs.h"
#include "run/RunContext.h"
#include "run/RunFileNames.h"


class CombinedPart;

// One pointer per entry; each entry is a block of the pass's entry size.
// The entries are allocated a run at a time: each run is one allocation,
// and the runs are chained through their first bytes.
struct RefArray {
    char** Items = nullptr;
    uint32_t Capacity = 0;   // entries allocated
    void* Runs = nullptr;    // the last run allocated
};

// Makes room for n entries of entrySize bytes (a multiple of the entries'
// alignment) in an empty array. False when memory ran out; FreeArray then
// releases what was allocated.
bool AllocateEntries(RefArray& array, uint32_t n, std::size_t entrySize);
// Adds entries until the array holds at least n (n > Capacity). False when
// memory ran out; the array stays usable with what it has.
bool GrowEntries(RefArray& array, uint32_t n, std::size_t entrySize);
// Releases every entry and the pointer array and leaves the array empty.
void FreeArray(RefArray& array);

// A hash index over the first `count` entries of a RefArray whose entries
// begin with their identifier (a terminated text) and are sorted by it in
// byte order: for an identifier, the first entry that holds it exactly, the
// entry a binary search for the first identifier not below it finds in the
// sorted array. Rebuild it whenever the array changes.
//
// The hash is no secret, so identifiers can be made to collide. No search
// looks at more than MaxProbes slots: an identifier that finds no free slot
// within them is left out of the table, and a search that meets that many
// full slots finishes with a binary search of the array instead. Crafted
// identifiers thus cost no more than a binary search each.
//
// Identifiers are mostly a letter or a few and a number ("I17", "F3"). When
// most entries share such a prefix and their numbers are dense, an identifier
// of that prefix and a number without leading zeros is found by its number
// in a direct table instead, without hashing or comparing texts.
class KeyIndex {
public:
    static constexpr uint32_t MaxProbes = 32;

    // False when there was no memory for the table; Find then searches the
    // sorted array.
    bool Build(const RefArray& array, uint32_t count);
    bool Built() const { return !slots_.empty(); }
    // Whether numbered identifiers are found through the direct table.
    bool Direct() const { return !direct_.empty(); }
    // Forgets the array too: Find finds nothing until the next Build.
    void Clear() {
        slots_.clear();
        direct_.clear();
        array_ = nullptr;
        count_ = 0;
    }
    // The entry, or -1.
    int64_t Find(const char* identifier) const;

    // Slots and entries looked at by Build and Find since the index was made.
    uint64_t Probes() const { return probes_; }

private:
    struct Slot {
        uint32_t hash;
        uint32_t entry;   // entry + 1; 0 for a free slot
    };
    int64_t BinarySearch(const char* identifier) const;
    // Builds direct_ when the entries suit it.
    void BuildDirect(const RefArray& array, uint32_t count);

    std::vector<Slot> slots_;
    // direct_[n]: the first entry (+ 1; 0 for none) whose identifier is
    // prefix_ followed by n.
    std::vector<uint32_t> direct_;
    char prefix_[8] = {};
    std::size_t prefixLength_ = 0;
    const RefArray* array_ = nullptr;
    uint32_t count_ = 0;
    mutable uint64_t probes_ = 0;
};

// Hands out the lines of a stream as fgets into a buffer of PassLineSize
// bytes gives them: a longer line in pieces of PassLineSize - 1 characters,
// a last line without its newline as it is, nothing after a read error
// (ferror tells it). The lines stay in the reader's own buffer, terminated
// there: a line may be changed in place and is valid until the next call.
class LineReader {
public:
    explicit LineReader(std::FILE* f);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    // The next line, or nullptr at the end of the stream.
    char* Next();
    // Bytes of the stream handed out in lines so far.
    std::uint64_t Position() const { return position_; }

private:
    static constexpr std::size_t Capacity = std::size_t(1) << 16;
    void Refill();

    std::FILE* f_;
    std::unique_ptr<char[]> buffer_;   // Capacity bytes and room for a terminator
    std::size_t start_ = 0;            // the unread bytes: [start_, end_)
    std::size_t end_ = 0;
    std::size_t lineEnd_ = 0;          // where the last line handed out was terminated
    char saved_ = 0;                   // the byte the terminator took
    bool terminated_ = false;
    bool atEnd_ = false;
    std::uint64_t position_ = 0;
};

// Reports a file error with FatalFileError.
void ReportFileError(const char* caption, const std::string& path, FileErrorKind kind);
// Closes temp file `index` if it is open and clears its handle; false when
// closing reported an error (unwritten data).
bool CloseTempFile(int index);

// The end of loading the first `count` entries of a lookup array from temp
// file `index`, read through f: a read error is reported under caption, the
// file is closed, and the entries are sorted by `less` and indexed. The files
// come in the locale's collation while the lookups compare bytes, hence the
// sort; without memory for the index the lookups search the array. False
// after a read error.
// Sorts the first `count` entries of array by `less` (unless they are in
// order already) and builds keys over them.
template <class Less>
void OrderArray(RefArray& array, uint32_t count, KeyIndex& keys, Less less) {
    // Often the collation put them in byte order already.
    if (!std::is_sorted(array.Items, array.Items + count, less)) std::sort(array.Items, array.Items + count, less);
    keys.Build(array, count);
}

template <class Less>
bool FinishArrayLoad(RunContext& ctx, std::FILE* f, int index, const char* caption, RefArray& array,
                     uint32_t count, KeyIndex& keys, Less less) {
    const bool readError = std::ferror(f) != 0;
    if (readError) ReportFileError(caption, TempFilePath(ctx, index), FileErrorKind::Access);
    CloseTempFile(index);
    OrderArray(array, count, keys, less);
    return !readError;
}

// Reports an array that could not be allocated: releases what it holds, sets
// FatalFlag, shows the error box and, when toRunLog, appends the text to the
// run log.
void ReportNoMemory(RunContext& ctx, RefArray& array, const char* text, const char* caption, bool toRunLog);

// The passes' progress tick, before a line is handled: every 100th line steps
// the bar (and pumps messages). False when the run has been canceled.
bool ProgressTick(RunContext& ctx);

// Opens a run file with a 64 KB stream buffer: the passes stream whole
// files. A "w" mode creates the file anew, any other opens the existing file
// (never through a link; run/RunFiles.h). Close the stream with CloseStream
// (run/StreamBuffers.h) or CloseTempFile.
std::FILE* OpenStream(const std::string& path, const char* mode);

// Opens temp file `index` with mode and registers the handle in the table;
// reports an opening error under caption when it fails.
std::FILE* OpenTempFile(RunContext& ctx, int index, const char* mode, const char* caption);

// The end of a step: false after a cancel (FatalFlag untouched), false with
// FatalFlag set after an error, else true.
bool FinishStep(RunContext& ctx, bool error);

// Handles one line of a rewrite: splits and edits line into fields and
// returns the number of columns to write.
using LineEditor = std::function<int(char* line, FieldList& fields)>;

// Rewrites temp file `index` line by line through "_tmpFile.dat" and puts the
// result in its place (also after a cancel); after an error the work file is
// deleted and the file stays as it was. Before each line the progress tick
// runs `ticks` times (a rewrite that does the work of two passes ticks for
// both). The result is that of FinishStep.
bool RewriteTempFile(RunContext& ctx, int index, const char* caption, int ticks, const LineEditor& edit);

// The rewrite of RewriteTempFile with its lines put into a part of the
// combined stream (passes/CombinedPart.h) in place of the work file: temp
// file `index` itself is left as it is, and only its opening and reading can
// fail. False also when the part stopped taking lines (a cancel).
bool RewriteTempFileInto(RunContext& ctx, int index, const char* caption, int ticks, const LineEditor& edit,
                         CombinedPart& part);
