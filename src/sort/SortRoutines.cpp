#include "sort/SortRoutines.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"
#include "sort/SelectionOrder.h"

int SortRoutines::SelectionAllocationLimit = -1;

namespace {

// A line buffer holds a line of this many bytes with its newline and a
// terminator without growing; longer lines make it grow.
constexpr size_t LineCapacity = 36000;
// Lines between two progress steps.
constexpr uint32_t ProgressLines = 40;
constexpr size_t InputBufferSize = 1 << 16;


const char* const NoMemory = "\nFatal Error: not enough memory to sort files    \n";

// The six files the sort stage sorts, in this order.
struct SortedFile {
    int table;
    SortKeyKind kind;
};
const SortedFile SortedFiles[] = {
    {TmpIndividuals, NameKey},  {TmpChildLinks, FirstColumnKey}, {TmpFamilies, FirstColumnKey},
    {TmpSources, FirstColumnKey}, {TmpRepositories, FirstColumnKey}, {TmpNotes, FirstColumnKey},
};
constexpr int SortedFileCount = int(sizeof SortedFiles / sizeof SortedFiles[0]);

// The balanced schedule forms its runs in the first set of run files, one
// run after the other in turn, and merges level by level into the other set
// and back; the last merge goes to run file 23.
const int FirstSet[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const int SecondSet[] = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
constexpr int FirstSetSize = int(sizeof FirstSet / sizeof FirstSet[0]);
constexpr int SecondSetSize = int(sizeof SecondSet / sizeof SecondSet[0]);

// Record of the balanced schedule's run files: the line's length, its
// collation key's length and the length of the key as stored, then the key
// and the line, so that a line's key is computed only once. A record with
// the key length RunEnd ends a run.
struct RecordHeader {
    uint32_t lineLength;
    uint32_t keyLength;
    uint32_t codedLength;
};
constexpr uint32_t RunEnd = 0xFFFFFFFFu;

// Keys are stored with their runs of a repeated byte (the blanks that fill
// the name columns) shortened: a zero byte, the byte and the run's length
// stand for the run; a zero byte of the key is always stored that way.
constexpr uint32_t MinStoredRun = 4;

void EncodeKey(const CollationKey& key, std::vector<uint8_t>& out, uint32_t& length) {
    if (out.size() < 3 * size_t(key.size())) out.resize(3 * size_t(key.size()));
    const uint8_t* k = key.data();
    uint32_t n = key.size();
    uint32_t o = 0;
    for (uint32_t i = 0; i < n;) {
        uint8_t b = k[i];
        uint32_t j = i + 1;
        while (j < n && k[j] == b && j - i < 255) ++j;
        uint32_t run = j - i;
        if (run >= MinStoredRun || b == 0) {
            out[o++] = 0;
            out[o++] = b;
            out[o++] = uint8_t(run);
        } else {
            for (uint32_t r = 0; r < run; ++r) out[o++] = b;
        }
        i = j;
    }
    length = o;
}

bool DecodeKey(const uint8_t* coded, uint32_t codedLength, uint32_t keyLength, CollationKey& key) {
    uint8_t* k = key.Reserve(keyLength);
    uint32_t o = 0;
    for (uint32_t i = 0; i < codedLength;) {
        if (coded[i] != 0) {
            if (o >= keyLength) return false;
            k[o++] = coded[i++];
            continue;
        }
        if (i + 3 > codedLength) return false;
        uint32_t run = coded[i + 2];
        if (o + run > keyLength) return false;
        std::memset(k + o, coded[i + 1], run);
        o += run;
        i += 3;
    }
    if (o != keyLength) return false;
    key.SetSize(keyLength);
    return true;
}

std::string Substitute(const char* format, const std::string& arg) {
    std::string text = format;
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

std::string FormatNumber(const char* format, long long value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Lines of the file from its current position to its end; a last line
// without a newline counts.
uint32_t CountLines(std::FILE* f) {
    static char block[1 << 16];
    uint32_t lines = 0;
    char last = '\n';
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
        const char* p = block;
        const char* end = block + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
            ++lines;
            ++p;
        }
        last = block[got - 1];
    }
    if (last != '\n') ++lines;
    return lines;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers

SortRoutines::LineBuffer::~LineBuffer() { Free(); }

bool SortRoutines::LineBuffer::Allocate(size_t bytes) {
    Free();
    data = static_cast<char*>(std::malloc(bytes));
    if (!data) return false;
    capacity = bytes;
    length = 0;
    data[0] = '\0';
    return true;
}

void SortRoutines::LineBuffer::Free() {
    std::free(data);
    data = nullptr;
    capacity = 0;
    length = 0;
}

int SortRoutines::LineBuffer::ReadLine(std::FILE* f) {
    ssize_t n = ::getline(&data, &capacity, f);
    if (n < 0) {
        length = 0;
        return std::ferror(f) ? -1 : 0;
    }
    length = size_t(n);
    if (length == 0 || data[length - 1] != '\n') {
        // A last line without its newline gets one, so that no line runs
        // into the next in the sorted file.
        if (capacity < length + 2) {
            char* grown = static_cast<char*>(std::realloc(data, length + 2));
            if (!grown) return -1;
            data = grown;
            capacity = length + 2;
        }
        data[length++] = '\n';
        data[length] = '\0';
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Creation and destruction

SortRoutines::SortRoutines(RunContext& ctx) : ctx_(ctx) {
    selectionSize_ = MaxSelection;
    AllocateSelection();
    for (int i = 0; i < MaxSelection; ++i) order_[i] = i;
    for (int i = 0; i < RunFileCount; ++i) {
        runs_[i].Handle = nullptr;
        std::snprintf(runs_[i].Name, sizeof runs_[i].Name, SortRunNameFormat, i);
    }
    std::remove(Path(SortResultsName).c_str());
    // The key comparison follows the collation of the user's locale. Only the
    // collation is taken over: number formatting elsewhere stays untouched.
    std::setlocale(LC_COLLATE, "");
    collator_ = std::make_unique<KeyCollator>();
}

SortRoutines::~SortRoutines() {
    CloseRunFiles();
    std::remove(Path(SortHolderName).c_str());
    if (input_) CloseStream(input_);
    input_ = nullptr;
    FreeSelection();
}

void SortRoutines::AllocateSelection() {
    auto allocate = [this](int count) {
        for (int i = 0; i < count; ++i) {
            if (SelectionAllocationLimit >= 0 && i >= SelectionAllocationLimit) return i;
            SelectionBuffer* buffer = new (std::nothrow) SelectionBuffer;
            if (!buffer) return i;
            buffers_[i].reset(buffer);
            if (!buffer->Line.Allocate(LineCapacity)) return i;
        }
        return count;
    };
    int obtained = allocate(selectionSize_);
    while (obtained < selectionSize_) {
        FreeSelection();
        selectionSize_ = obtained * 8 / 10;
        obtained = allocate(selectionSize_);
    }
}

void SortRoutines::FreeSelection() {
    for (auto& buffer : buffers_) buffer.reset();
}

// ---------------------------------------------------------------------------
// The two entry points

bool SortRoutines::SortTempFiles() {
    for (int i = 0; i < SortedFileCount; ++i) {
        const char* name = TempFileTable[SortedFiles[i].table].Name;
        sortLinesRead_ = 0;
        std::string path = Path(name);
        input_ = OpenRunFile(path, "r+");
        if (!input_) {
            ReportSortError(Sr012, name);
            return false;
        }
        GiveStreamBuffer(input_, InputBufferSize);
        uint32_t lines = CountLines(input_);
        if (lines < 2) {
            CloseStream(input_);
            input_ = nullptr;
            continue;
        }
        SetProgressRange(ctx_, lines / ProgressLines + 1);
        char stage[64];
        std::snprintf(stage, sizeof stage, "Sorting file %d of %d", i + 1, SortedFileCount);
        SetStageText(ctx_, stage);
        AddLogEntry(Substitute("\nSorting file: %s\n", path));
        std::rewind(input_);

        if (!OpenRunFiles()) return false;
        if (!SortFile(SortedFiles[i].kind)) return false;
        if (ctx_.CancelFlag) {
            // Noticed only after this file's sort: the rest stay unsorted and
            // the run ends at its next stage.
            FinishMerge(true);
            return true;
        }
        ctx_.view().RepaintProgress();
        AddLogEntry(FormatNumber("Total Lines Read: = %lld\n", sortLinesRead_));
        CloseStream(input_);
        input_ = nullptr;
        // The sorted copy takes the file's place in one step: if that fails,
        // the file is still there as it was.
        if (RenameRunFile(Path(SortResultsName), path) != 0) {
            ReportSortError(Sr013, SortResultsName);
            return false;
        }
    }
    return true;
}

bool SortRoutines::SortIndexFile() {
    sortLinesRead_ = 0;
    std::string path = Path(TempFileTable[TmpIndex].Name);
    input_ = OpenRunFile(path, "r+");
    if (!input_) {
        ReportSortError(Sr014, path);
        return false;
    }
    GiveStreamBuffer(input_, InputBufferSize);
    uint32_t lines = CountLines(input_);
    if (lines < 2) {
        // A database needs at least two index entries.
        ctx_.FatalFlag = 1;
        return false;
    }
    SetStageText(ctx_, "Sorting Index");
    SetProgressRange(ctx_, lines / ProgressLines + 1);
    AddLogEntry(Substitute("\nSorting file: %s\n", path));
    std::rewind(input_);

    if (!OpenRunFiles() || !SortFile(IndexKey) || ctx_.CancelFlag) return false;
    ctx_.view().RepaintProgress();
    AddLogEntry(FormatNumber("Total Lines Read: = %lld\n", sortLinesRead_));
    CloseStream(input_);
    input_ = nullptr;
    if (RenameRunFile(Path(SortResultsName), path) != 0) {
        ReportSortError(Sr015, SortResultsName);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Replacement selection

bool SortRoutines::SortFile(SortKeyKind kind) {
    kind_ = kind;
    if (selectionSize_ == 0) {
        ReportSortError(NoMemory);
        return false;
    }
    lastKeyEmpty_ = true;
    activeCount_ = 0;
    if (!ReadIntoSelection()) return false;
    if (ctx_.CancelFlag) return false;
    if (activeCount_ == 0) return true;
    return MergeSchedule(kind);
}

void SortRoutines::MakeKey(SortKeyKind kind, const LineBuffer& line, CollationKey& key) {
    int n = MakeSortKey(kind, line.data, line.length, keyText_);
    collator_->Collate(keyText_, n, key);
}

bool SortRoutines::ProgressStep() {
    if (sortLinesRead_ % ProgressLines == 0) {
        StepProgress(ctx_, 1);
        if (ctx_.CancelFlag) return false;
    }
    return true;
}

bool SortRoutines::ReadIntoSelection() {
    for (int i = 0; i < selectionSize_; ++i) {
        SelectionBuffer& buffer = *buffers_[order_[i]];
        int got = buffer.Line.ReadLine(input_);
        if (got == 0) break;
        if (got < 0) {
            ReportSortError(Sr003);
            return false;
        }
        if (!ProgressStep()) return false;
        ++sortLinesRead_;
        MakeKey(kind_, buffer.Line, buffer.Key);
        ++activeCount_;
    }
    OrderSelection(activeCount_);
    return true;
}

bool SortRoutines::ReadIntoSelection(int position) {
    int id = order_[position];
    SelectionBuffer& buffer = *buffers_[id];
    int got = buffer.Line.ReadLine(input_);
    if (got < 0) {
        ReportSortError(Sr004);
        return false;
    }
    if (got == 0) {
        // The buffer leaves the selection: the others keep their order and
        // it goes behind them, outside the active part.
        for (int p = position; p + 1 < activeCount_; ++p) order_[p] = order_[p + 1];
        order_[activeCount_ - 1] = id;
        --activeCount_;
        return true;
    }
    if (!ProgressStep()) return false;
    ++sortLinesRead_;
    MakeKey(kind_, buffer.Line, buffer.Key);
    RestoreOrder(order_, activeCount_, position, [this](int a, int b) {
        return CompareCollationKeys(buffers_[a]->Key, buffers_[b]->Key) > 0;
    });
    return true;
}

void SortRoutines::OrderSelection(int n) {
    ExchangeOrder(order_, n, [this](int a, int b) {
        return CompareCollationKeys(buffers_[a]->Key, buffers_[b]->Key) > 0;
    });
}

int SortRoutines::PickNextLine(int n) {
    // The selection descends, so the keys at or above LastKey form its head;
    // the smallest of them is the line that continues the run.
    int chosen = lastKeyEmpty_ ? n - 1 : FindNextPosition(order_, n, [this](int b) {
        return CompareCollationKeys(buffers_[b]->Key, lastKey_) >= 0;
    });
    if (chosen < 0) {
        lastKeyEmpty_ = true;
        return -1;
    }
    // The buffer's key moves to LastKey; the buffer gets a new key when it
    // is refilled.
    lastKey_.Swap(buffers_[order_[chosen]]->Key);
    lastKeyEmpty_ = false;
    return chosen;
}

// ---------------------------------------------------------------------------
// The balanced schedule. The sorted file is the stable order of the lines as
// replacement selection wrote them, and merging consecutive runs with the
// earlier one winning ties keeps that order whatever the grouping; so runs
// are merged twelve at a time, level by level, and every line is merged a
// logarithmic number of times instead of once per pass.

bool SortRoutines::MergeSchedule(SortKeyKind) { return SortFileBalanced(); }

bool SortRoutines::SortFileBalanced() {
    uint64_t runCount = 0;
    for (;;) {
        int position = PickNextLine(activeCount_);
        RunFile& file = runs_[FirstSet[runCount % FirstSetSize]];
        if (position >= 0) {
            uint32_t codedLength = 0;
            EncodeKey(lastKey_, coded_, codedLength);
            if (!WriteRecord(file, buffers_[order_[position]]->Line, coded_.data(), codedLength,
                             lastKey_.size())) {
                ReportSortError(Sr008, file.Name);
                return false;
            }
            if (!ReadIntoSelection(position)) return false;
            if (ctx_.CancelFlag) return false;
            if (activeCount_ > 0) continue;
        }
        // The run ends: no line left at or above the last key, or no line left.
        if (!WriteRunEnd(file)) {
            ReportSortError(Sr008, file.Name);
            return false;
        }
        ++runCount;
        if (activeCount_ == 0) break;
    }

    const int* from = FirstSet;
    int fromSize = FirstSetSize;
    const int* to = SecondSet;
    int toSize = SecondSetSize;
    for (int i = 0; i < fromSize; ++i)
        if (!FlushRunFile(runs_[from[i]], Sr008)) return false;
    while (runCount > uint64_t(fromSize)) {
        for (int i = 0; i < fromSize; ++i) std::rewind(runs_[from[i]].Handle);
        for (int i = 0; i < toSize; ++i) {
            RunFile& out = runs_[to[i]];
            std::rewind(out.Handle);
            if (::ftruncate(::fileno(out.Handle), 0) != 0) {
                ReportSortError(Sr006, out.Name);
                return false;
            }
        }
        uint64_t groups = (runCount + uint64_t(fromSize) - 1) / uint64_t(fromSize);
        for (uint64_t g = 0; g < groups; ++g) {
            uint64_t left = runCount - g * uint64_t(fromSize);
            int count = left < uint64_t(fromSize) ? int(left) : fromSize;
            if (!MergeGroup(from, count, &runs_[to[g % uint64_t(toSize)]], false)) return false;
        }
        for (int i = 0; i < toSize; ++i)
            if (!FlushRunFile(runs_[to[i]], Sr006)) return false;
        runCount = groups;
        std::swap(from, to);
        std::swap(fromSize, toSize);
    }
    for (int i = 0; i < fromSize; ++i) std::rewind(runs_[from[i]].Handle);
    if (!MergeGroup(from, int(runCount), &runs_[OutputRun], true)) return false;
    if (!FlushRunFile(runs_[OutputRun], Sr006)) return false;
    if (!FinishMerge(false)) return false;
    std::remove(Path(SortResultsName).c_str());
    if (RenameRunFile(Path(SortHolderName), Path(SortResultsName)) != 0) {
        ReportSortError(Sr009, SortHolderName);
        return false;
    }
    return true;
}

// The scratch files belong to this object alone, so their stdio locks are
// skipped in the record loops.
bool SortRoutines::WriteRecord(RunFile& file, const LineBuffer& line, const uint8_t* coded,
                               uint32_t codedLength, uint32_t keyLength) {
    RecordHeader header{uint32_t(line.length), keyLength, codedLength};
    return fwrite_unlocked(&header, sizeof header, 1, file.Handle) == 1 &&
           fwrite_unlocked(coded, 1, codedLength, file.Handle) == codedLength &&
           fwrite_unlocked(line.data, 1, line.length, file.Handle) == line.length;
}

bool SortRoutines::WriteRunEnd(RunFile& file) {
    RecordHeader header{0, RunEnd, 0};
    return fwrite_unlocked(&header, sizeof header, 1, file.Handle) == 1;
}

bool SortRoutines::ReadRecord(RunFile& run, const char* errorCode) {
    RecordHeader header;
    size_t got = fread_unlocked(&header, 1, sizeof header, run.Handle);
    if (got == 0 && !std::ferror(run.Handle)) {
        run.AtEnd = true;
        return true;
    }
    if (got != sizeof header) {
        ReportSortError(errorCode, run.Name);
        return false;
    }
    if (header.keyLength == RunEnd) {
        run.AtEnd = true;
        return true;
    }
    LineBuffer& line = run.HeadLine;
    if (line.capacity < size_t(header.lineLength) + 1) {
        char* grown = static_cast<char*>(std::realloc(line.data, size_t(header.lineLength) + 1));
        if (!grown) {
            ReportSortError(errorCode, run.Name);
            return false;
        }
        line.data = grown;
        line.capacity = size_t(header.lineLength) + 1;
    }
    if (run.HeadCoded.size() < header.codedLength) run.HeadCoded.resize(header.codedLength);
    if (fread_unlocked(run.HeadCoded.data(), 1, header.codedLength, run.Handle) != header.codedLength ||
        fread_unlocked(line.data, 1, header.lineLength, run.Handle) != header.lineLength ||
        !DecodeKey(run.HeadCoded.data(), header.codedLength, header.keyLength, run.HeadKey)) {
        ReportSortError(errorCode, run.Name);
        return false;
    }
    run.HeadCodedLength = header.codedLength;
    line.length = header.lineLength;
    line.data[line.length] = '\0';
    run.AtEnd = false;
    return true;
}

bool SortRoutines::MergeGroup(const int* inputs, int count, RunFile* output, bool plain) {
    // A tournament over the inputs' head lines: every inner node holds the
    // winner of its two subtrees, the input whose head sorts first, the
    // lower-numbered input on equal keys, an exhausted input never.
    int leaves = 1;
    while (leaves < count) leaves *= 2;
    int tree[2 * 32];
    auto winner = [&](int a, int b) {
        if (b < 0 || (a >= 0 && runs_[inputs[b]].AtEnd)) return a;
        if (a < 0 || runs_[inputs[a]].AtEnd) return b;
        return CompareCollationKeys(runs_[inputs[a]].HeadKey, runs_[inputs[b]].HeadKey) <= 0 ? a : b;
    };
    for (int i = 0; i < count; ++i) {
        RunFile& run = runs_[inputs[i]];
        if (!run.HeadLine.data && !run.HeadLine.Allocate(LineCapacity)) {
            ReportSortError(Sr005, run.Name);
            return false;
        }
        if (!ReadRecord(run, Sr005)) return false;
    }
    for (int i = 0; i < leaves; ++i) tree[leaves + i] = i < count ? i : -1;
    for (int t = leaves - 1; t >= 1; --t) tree[t] = winner(tree[2 * t], tree[2 * t + 1]);

    for (;;) {
        int w = tree[1];
        if (w < 0 || runs_[inputs[w]].AtEnd) break;
        RunFile& run = runs_[inputs[w]];
        const LineBuffer& line = run.HeadLine;
        bool written;
        if (plain) {
            written = fwrite_unlocked(line.data, 1, line.length, output->Handle) == line.length;
        } else {
            written = WriteRecord(*output, line, run.HeadCoded.data(), run.HeadCodedLength,
                                  run.HeadKey.size());
        }
        if (!written) {
            ReportSortError(Sr006, output->Name);
            return false;
        }
        if (!ReadRecord(run, Sr007)) return false;
        for (int t = (leaves + w) / 2; t >= 1; t /= 2) tree[t] = winner(tree[2 * t], tree[2 * t + 1]);
    }
    if (!plain && !WriteRunEnd(*output)) {
        ReportSortError(Sr006, output->Name);
        return false;
    }
    return true;
}

bool SortRoutines::FlushRunFile(RunFile& file, const char* errorCode) {
    if (std::fflush(file.Handle) != 0 || std::ferror(file.Handle)) {
        ReportSortError(errorCode, file.Name);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Run files

bool SortRoutines::FinishMerge(bool cancelled) {
    if (cancelled) {
        std::remove(Path(SortHolderName).c_str());
    } else {
        RunFile& out = runs_[OutputRun];
        bool closed = CloseStream(out.Handle) == 0;
        out.Handle = nullptr;
        if (!closed) {
            std::remove(Path(out.Name).c_str());
            ReportSortError(Sr006, out.Name);
            return false;
        }
        if (RenameRunFile(Path(out.Name), Path(SortHolderName)) != 0) {
            std::remove(Path(out.Name).c_str());
            ReportSortError(Sr002, out.Name);
            return false;
        }
    }
    CloseRunFiles();
    return true;
}

bool SortRoutines::OpenRunFiles() {
    for (int i = 0; i < RunFileCount; ++i) {
        RunFile& run = runs_[i];
        if (run.Handle) CloseStream(run.Handle);
        run.Handle = CreateRunFile(Path(run.Name), "w+");
        if (!run.Handle) {
            ReportSortError(Sr001, run.Name);
            return false;
        }
        GiveStreamBuffer(run.Handle, FileBufferSize);
        run.AtEnd = true;
    }
    return true;
}

void SortRoutines::CloseRunFiles() {
    for (RunFile& run : runs_) {
        if (!run.Handle) continue;
        CloseStream(run.Handle);
        run.Handle = nullptr;
        std::remove(Path(run.Name).c_str());
    }
}

void SortRoutines::ReportSortError(const char* format, const std::string& name) {
    std::string text = Substitute(format, name);
    ctx_.view().ShowMessage(text, "SortRoutines", MessageIcon::Error);
    AddLogEntry(text);
    ctx_.FatalFlag = 1;
}
