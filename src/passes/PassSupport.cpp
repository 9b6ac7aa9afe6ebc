#include "passes/PassSupport.h"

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
    return true;
}

int64_t KeyIndex::Find(const char* identifier) const {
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
    char line[PassLineSize];
    FieldList fields;
    // Both streams belong to this rewrite alone: no stream locking.
    bool canceled = false;
    while (!canceled && fgets_unlocked(line, sizeof line, source)) {
        for (int t = 0; t < ticks && !canceled; ++t) canceled = !ProgressTick(ctx);
        if (canceled) break;
        int count = edit(line, fields);
        if (!WriteFields(work, fields, count)) {
            ReportFileError(caption, workPath, FileErrorKind::Writing);
            error = true;
            break;
        }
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
