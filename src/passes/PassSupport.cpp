#include "passes/PassSupport.h"

#include "passes/CombinedPart.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {
// The chain pointer in front of a run's entries, rounded up so that entries
// keep the alignment of an allocation.
constexpr std::size_t RunHeader = alignof(std::max_align_t);

// Adds the entries up to n (n > Capacity) as one run; false without memory.
bool AddRun(RefArray& array, uint32_t n, std::size_t entrySize) {
    const std::size_t count = std::size_t(n - array.Capacity);
    if (entrySize != 0 && count > (SIZE_MAX - RunHeader) / entrySize) return false;
    char* run = static_cast<char*>(std::calloc(1, RunHeader + count * entrySize));
    if (!run) return false;
    std::memcpy(run, &array.Runs, sizeof array.Runs);
    array.Runs = run;
    for (char* entry = run + RunHeader; array.Capacity < n; entry += entrySize) array.Items[array.Capacity++] = entry;
    return true;
}
}  // namespace

bool AllocateEntries(RefArray& array, uint32_t n, std::size_t entrySize) {
    FreeArray(array);
    if (n == 0) return true;
    array.Items = static_cast<char**>(std::malloc(sizeof(char*) * std::size_t(n)));
    if (!array.Items) return false;
    return AddRun(array, n, entrySize);
}

bool GrowEntries(RefArray& array, uint32_t n, std::size_t entrySize) {
    if (n <= array.Capacity) return true;
    char** items = static_cast<char**>(std::realloc(array.Items, sizeof(char*) * std::size_t(n)));
    if (!items) return false;
    array.Items = items;
    return AddRun(array, n, entrySize);
}

void FreeArray(RefArray& array) {
    while (array.Runs) {
        void* previous;
        std::memcpy(&previous, array.Runs, sizeof previous);
        std::free(array.Runs);
        array.Runs = previous;
    }
    std::free(array.Items);
    array.Items = nullptr;
    array.Capacity = 0;
}

bool KeyIndex::Build(const RefArray& array, uint32_t count) {
    slots_.clear();
    direct_.clear();
    array_ = &array;
    count_ = count;
    size_t size = 16;
    while (size < size_t(count) + size_t(count) / 3 + 1) size *= 2;
    try {
        slots_.assign(size, Slot{0, 0});
    } catch (const std::bad_alloc&) {
        slots_.clear();
        return false;
    }
    const size_t mask = size - 1;
    for (uint32_t i = 0; i < count; ++i) {
        const char* key = array.Items[i];
        const uint32_t h = HashText(key);
        size_t s = h & mask;
        for (uint32_t probe = 0; probe < MaxProbes; ++probe, s = (s + 1) & mask) {
            ++probes_;
            Slot& slot = slots_[s];
            if (slot.entry == 0) {
                slot = {h, i + 1};
                break;
            }
            // An identifier met before keeps its first entry.
            if (slot.hash == h && std::strcmp(array.Items[slot.entry - 1], key) == 0) break;
        }
        // An identifier without a free slot among its MaxProbes stays out
        // of the table; so do its later entries, which meet the same full
        // slots. Find searches the array for it.
    }
    BuildDirect(array, count);
    return true;
}

namespace {
// The longest prefix and number a direct table takes.
constexpr std::size_t MaxPrefix = 7;
constexpr int MaxDigits = 9;

// The length of the identifier's prefix: the characters before its first digit.
std::size_t PrefixLength(const char* identifier) {
    std::size_t n = 0;
    while (identifier[n] != '\0' && (identifier[n] < '0' || identifier[n] > '9')) ++n;
    return n;
}

// The number that makes up the rest of text, if it is one without leading
// zeros (or "0") of at most MaxDigits digits.
bool NumberAfter(const char* text, uint32_t& number) {
    if (text[0] < '0' || text[0] > '9' || (text[0] == '0' && text[1] != '\0')) return false;
    uint32_t n = 0;
    int digits = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9' || ++digits > MaxDigits) return false;
        n = n * 10 + uint32_t(*text - '0');
    }
    number = n;
    return true;
}
}  // namespace

void KeyIndex::BuildDirect(const RefArray& array, uint32_t count) {
    direct_.clear();
    if (count == 0) return;
    // The prefix of a middle entry, and how many entries have it with a
    // number, up to which number.
    const char* sample = array.Items[count / 2];
    prefixLength_ = PrefixLength(sample);
    if (prefixLength_ > MaxPrefix) return;
    std::memcpy(prefix_, sample, prefixLength_);
    uint32_t numbered = 0;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char* id = array.Items[i];
        uint32_t n;
        if (std::strncmp(id, prefix_, prefixLength_) == 0 && NumberAfter(id + prefixLength_, n)) {
            ++numbered;
            highest = std::max(highest, n);
        }
    }
    // Most entries, and not more than four slots per entry.
    if (numbered < count / 2 + 1 || highest / 4 > count) return;
    try {
        direct_.assign(std::size_t(highest) + 1, 0);
    } catch (const std::bad_alloc&) {
        direct_.clear();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const char* id = array.Items[i];
        uint32_t n;
        if (std::strncmp(id, prefix_, prefixLength_) == 0 && NumberAfter(id + prefixLength_, n) && direct_[n] == 0)
            direct_[n] = i + 1;
    }
}

int64_t KeyIndex::Find(const char* identifier) const {
    if (!direct_.empty() && std::strncmp(identifier, prefix_, prefixLength_) == 0) {
        uint32_t n;
        if (NumberAfter(identifier + prefixLength_, n)) {
            ++probes_;
            return n < direct_.size() ? int64_t(direct_[n]) - 1 : -1;
        }
    }
    if (slots_.empty()) return BinarySearch(identifier);
    const size_t mask = slots_.size() - 1;
    const uint32_t h = HashText(identifier);
    size_t s = h & mask;
    for (uint32_t probe = 0; probe < MaxProbes; ++probe, s = (s + 1) & mask) {
        ++probes_;
        const Slot& slot = slots_[s];
        if (slot.entry == 0) return -1;
        if (slot.hash == h && std::strcmp(array_->Items[slot.entry - 1], identifier) == 0)
            return int64_t(slot.entry) - 1;
    }
    // MaxProbes full slots: the identifier may be one left out of the table.
    return BinarySearch(identifier);
}

int64_t KeyIndex::BinarySearch(const char* identifier) const {
    if (count_ == 0) return -1;
    // The first entry whose identifier is not below the one sought.
    char** const end = array_->Items + count_;
    char** const first = std::partition_point(array_->Items, end, [&](const char* item) {
        ++probes_;
        return std::strcmp(item, identifier) < 0;
    });
    return first != end && std::strcmp(*first, identifier) == 0 ? int64_t(first - array_->Items) : -1;
}

LineReader::LineReader(std::FILE* f) : f_(f), buffer_(std::make_unique<char[]>(Capacity + 1)) {}

void LineReader::Refill() {
    const std::size_t left = end_ - start_;
    std::memmove(buffer_.get(), buffer_.get() + start_, left);
    start_ = 0;
    end_ = left;
    const std::size_t got = fread_unlocked(buffer_.get() + end_, 1, Capacity - end_, f_);
    end_ += got;
    // A short read is the end of the file or an error.
    if (end_ < Capacity) atEnd_ = true;
}

char* LineReader::Next() {
    if (terminated_) {
        buffer_[lineEnd_] = saved_;
        terminated_ = false;
    }
    constexpr std::size_t Piece = std::size_t(PassLineSize) - 1;
    for (;;) {
        char* const line = buffer_.get() + start_;
        const std::size_t left = end_ - start_;
        const void* newline = std::memchr(line, '\n', std::min(left, Piece));
        std::size_t length;
        if (newline) {
            length = std::size_t(static_cast<const char*>(newline) - line) + 1;
        } else if (left >= Piece) {
            length = Piece;
        } else if (!atEnd_) {
            Refill();
            continue;
        } else if (left > 0 && !std::ferror(f_)) {
            length = left;
        } else {
            return nullptr;
        }
        start_ += length;
        position_ += length;
        lineEnd_ = start_;
        saved_ = buffer_[lineEnd_];
        buffer_[lineEnd_] = '\0';
        terminated_ = true;
        return line;
    }
}

void ReportNoMemory(RunContext& ctx, RefArray& array, const char* text, const char* caption, bool toRunLog) {
    // Showing and logging the message needs memory of its own.
    FreeArray(array);
    ctx.FatalFlag = 1;
    CurrentView().ShowMessage(text, caption, MessageIcon::Error);
    if (toRunLog) AddLogEntry(text);
}

bool ProgressTick(RunContext& ctx) {
    if (StepCounter % 100 == 0) {
        StepProgress(ctx, 1);
        if (ctx.CancelFlag) return false;
    }
    ++StepCounter;
    return true;
}

void ReportFileError(const char* caption, const std::string& path, FileErrorKind kind) {
    FatalFileError(caption, path, kind);
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
    std::FILE* f = mode[0] == 'w' ? CreateRunFile(path, mode) : OpenRunFile(path, mode);
    GiveStreamBuffer(f, 1 << 16);
    return f;
}

std::FILE* OpenTempFile(RunContext& ctx, int index, const char* mode, const char* caption) {
    std::string path = TempFilePath(ctx, index);
    std::FILE* f = OpenStream(path, mode);
    if (!f) {
        ReportFileError(caption, path, FileErrorKind::Opening);
        return nullptr;
    }
    TempFileTable[index].Handle = f;
    return f;
}

bool CloseTempFile(int index) {
    std::FILE* f = TempFileTable[index].Handle;
    TempFileTable[index].Handle = nullptr;
    return !f || CloseStream(f) == 0;
}

bool FinishStep(RunContext& ctx, bool error) {
    if (ctx.CancelFlag) return false;
    if (error) {
        ctx.FatalFlag = 1;
        return false;
    }
    return true;
}

namespace {
// A rewrite without progress tick never sees a cancel, so only errors count.
bool FinishRewrite(RunContext& ctx, int ticks, bool error) {
    if (ticks > 0) return FinishStep(ctx, error);
    if (error) ctx.FatalFlag = 1;
    return !error;
}
}  // namespace

namespace {
enum class LinesEnd { Done, Canceled, PutFailed };

// Reads source line by line: the progress tick `ticks` times, the edit, then
// put(fields, count), which is false when the line could not be put out.
template <class Put>
LinesEnd EditLines(RunContext& ctx, std::FILE* source, int ticks, const LineEditor& edit, Put&& put) {
    LineReader reader(source);
    FieldList fields;
    while (char* line = reader.Next()) {
        for (int t = 0; t < ticks; ++t)
            if (!ProgressTick(ctx)) return LinesEnd::Canceled;
        const int count = edit(line, fields);
        if (!put(fields, count)) return LinesEnd::PutFailed;
    }
    return LinesEnd::Done;
}
}  // namespace

bool RewriteTempFile(RunContext& ctx, int index, const char* caption, int ticks, const LineEditor& edit) {
    const std::string sourcePath = TempFilePath(ctx, index);
    const std::string workPath = ctx.ProgramDir + WorkFileName;

    std::FILE* source = OpenStream(sourcePath, "r+");
    if (!source) {
        ReportFileError(caption, sourcePath, FileErrorKind::Opening);
        return FinishRewrite(ctx, ticks, true);
    }
    TempFileTable[index].Handle = source;
    std::FILE* work = OpenStream(workPath, "w");
    if (!work) {
        ReportFileError(caption, workPath, FileErrorKind::Opening);
        CloseTempFile(index);
        return FinishRewrite(ctx, ticks, true);
    }

    bool error = false;
    // Both streams belong to this rewrite alone: no stream locking.
    if (EditLines(ctx, source, ticks, edit, [work](const FieldList& fields, int count) {
            return WriteFields(work, fields, count) != 0;
        }) == LinesEnd::PutFailed) {
        ReportFileError(caption, workPath, FileErrorKind::Writing);
        error = true;
    }
    if (!error && !ctx.CancelFlag && std::ferror(source)) {
        ReportFileError(caption, sourcePath, FileErrorKind::Access);
        error = true;
    }
    CloseTempFile(index);
    // Buffered data reaches the disk only here, so a full disk may show now.
    if (CloseStream(work) != 0 && !error) {
        ReportFileError(caption, workPath, FileErrorKind::Writing);
        error = true;
    }

    if (error) {
        std::remove(workPath.c_str());
        return FinishRewrite(ctx, ticks, true);
    }
    // rename replaces the old file in one step.
    if (RenameRunFile(workPath, sourcePath) != 0) {
        ReportFileError(caption, sourcePath, FileErrorKind::Access);
        std::remove(workPath.c_str());
        return FinishRewrite(ctx, ticks, true);
    }
    return FinishRewrite(ctx, ticks, false);
}

bool RewriteTempFileInto(RunContext& ctx, int index, const char* caption, int ticks, const LineEditor& edit,
                         CombinedPart& part) {
    std::FILE* source = OpenTempFile(ctx, index, "r", caption);
    if (!source) return FinishRewrite(ctx, ticks, true);
    // A part that takes no more lines was stopped by a cancel.
    const LinesEnd end = EditLines(ctx, source, ticks, edit, [&part](const FieldList& fields, int count) {
        return part.PutFields(fields, count);
    });
    bool error = false;
    if (end == LinesEnd::Done && std::ferror(source)) {
        ReportFileError(caption, TempFilePath(ctx, index), FileErrorKind::Access);
        error = true;
    }
    CloseTempFile(index);
    if (end == LinesEnd::PutFailed) return false;
    return FinishRewrite(ctx, ticks, error);
}
