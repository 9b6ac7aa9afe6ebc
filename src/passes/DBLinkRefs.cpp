#include "passes/DBLinkRefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "passes/CombinedPart.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {

const char* const PrepCaption = "DBIndiRefSwap::PrepDB";
const char* const NumberCaption = "DBSubRefNo::PrepDB";
const char* const KeysCaption = "DBSubRefNo::CreateXRefArray";

// The stdio buffer of each stream of the second thread, its own.
constexpr std::size_t SecondBufferSize = 1 << 16;

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// Opens a run file for reading on the second thread: never through a link,
// without waiting on a pipe, and only a regular file.
std::FILE* OpenForReading(const std::string& path, FileId& id, char* buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ClearNonBlocking(fd)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(f, buffer, _IOFBF, SecondBufferSize);
    id = {st.st_dev, st.st_ino};
    return f;
}

bool IsFile(std::FILE* f, const FileId& id) {
    struct stat st {};
    return ::fstat(fileno(f), &st) == 0 && FileId{st.st_dev, st.st_ino} == id;
}

}  // namespace

bool DBLinkRefs::UseSecondThread = true;
uint64_t DBLinkRefs::SecondThreadMinBytes = uint64_t(64) << 10;

// ---------------------------------------------------------------------------
// The second thread numbers the source citations with a DBSubRefNo of its
// own into SecondWorkFileName. It reads the key and citation files through
// descriptors of its own, and touches no counter, log, view or temp-file
// table entry: the run's thread learns the outcome and does the reporting.

class DBLinkRefs::SecondThread {
public:
    enum class Outcome {
        Working,
        Done,          // the numbered file is complete
        GaveUp,        // no memory, or an input could not be read: the run's thread does it
        OpenFailed,    // the work file could not be created
        WriteFailed,   // writing the work file failed
        Stopped,
    };
    struct Plan {
        uint32_t sources = 0;
        std::string keysPath;
        std::string citationsPath;
        std::string workPath;
    };
    // What the run's thread needs to take the work file.
    struct Result {
        Outcome outcome = Outcome::Working;
        bool keysRead = false;
        FileId keys;
        FileId citations;
    };

    SecondThread(RunContext& ctx, Plan plan) : numbers_(ctx), plan_(std::move(plan)) {
        thread_ = std::thread([this] { Work(); });
    }
    ~SecondThread() {
        Stop();
        // A work file nobody took (a completed one the run never reached).
        if (!taken_ && result_.outcome == Outcome::Done) std::remove(plan_.workPath.c_str());
    }

    void Stop() {
        if (!thread_.joinable()) return;
        linesAtStop_ = lines_.load(std::memory_order_relaxed);
        stopped_ = true;
        stop_.store(true, std::memory_order_relaxed);
        thread_.join();
    }

    // Waits for the outcome, looking at the window every 20 ms; false (after
    // the cancel notice) when the run was canceled meanwhile.
    bool Wait(RunContext& ctx, Result& out) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!WaitPumping(lock, done_, ctx, [this] { return finished_; })) return false;
        out = result_;
        return true;
    }

    const std::string& WorkPath() const { return plan_.workPath; }
    // The run's thread took the work file (renamed or removed it).
    void Taken() { taken_ = true; }

    uint32_t Lines() const { return lines_.load(std::memory_order_relaxed); }
    uint32_t LinesAfterStop() const { return stopped_ ? lines_.load(std::memory_order_relaxed) - linesAtStop_ : 0; }

private:
    void Work() {
        Result result;
        try {
            result.outcome = Number(result);
        } catch (const std::exception&) {
            // No memory for the table of the run's files: the run's thread
            // does it all.
            std::remove(plan_.workPath.c_str());
            result.outcome = Outcome::GaveUp;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = result;
            finished_ = true;
        }
        done_.notify_all();
    }

    Outcome Number(Result& result) {
        if (!numbers_.AllocateQuietly(plan_.sources)) return Outcome::GaveUp;
        if (plan_.sources > 0) {
            const std::unique_ptr<std::FILE, int (*)(std::FILE*)> keys(
                OpenForReading(plan_.keysPath, result.keys, inBuffer_.get()), &std::fclose);
            if (!keys) return Outcome::GaveUp;
            result.keysRead = true;
            if (!numbers_.LoadKeys(keys.get())) return Outcome::GaveUp;
        }
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
            OpenForReading(plan_.citationsPath, result.citations, inBuffer_.get()), &std::fclose);
        if (!in) return Outcome::GaveUp;
        std::FILE* out = CreateRunFile(plan_.workPath, "w");
        if (!out) return Outcome::OpenFailed;
        std::setvbuf(out, outBuffer_.get(), _IOFBF, SecondBufferSize);
        Outcome outcome = Rewrite(in.get(), out);
        // Buffered data reaches the disk only here, so a full disk may show now.
        if (std::fclose(out) != 0 && outcome == Outcome::Done) outcome = Outcome::WriteFailed;
        if (outcome != Outcome::Done) std::remove(plan_.workPath.c_str());
        return outcome;
    }

    Outcome Rewrite(std::FILE* in, std::FILE* out) {
        LineReader reader(in);
        FieldList fields;
        uint32_t stretch = 0;
        // Both streams belong to this thread alone: no stream locking.
        while (char* line = reader.Next()) {
            if (stretch == StopLookLines) {
                if (stop_.load(std::memory_order_relaxed)) return Outcome::Stopped;
                stretch = 0;
            }
            ++stretch;
            const int count = numbers_.EditCitation(line, fields);
            if (!WriteFields(out, fields, count)) return Outcome::WriteFailed;
            lines_.fetch_add(1, std::memory_order_relaxed);
        }
        return std::ferror(in) ? Outcome::GaveUp : Outcome::Done;
    }

    DBSubRefNo numbers_;
    const Plan plan_;
    std::unique_ptr<char[]> inBuffer_ = std::make_unique<char[]>(SecondBufferSize);
    std::unique_ptr<char[]> outBuffer_ = std::make_unique<char[]>(SecondBufferSize);
    std::atomic<bool> stop_{false};
    std::atomic<uint32_t> lines_{0};
    uint32_t linesAtStop_ = 0;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    Result result_;
    bool taken_ = false;
    std::thread thread_;
};

// ---------------------------------------------------------------------------

DBLinkRefs::DBLinkRefs(RunContext& ctx) : ctx_(ctx), swap_(ctx), count_(ctx), families_(ctx), records_(ctx) {}

DBLinkRefs::~DBLinkRefs() = default;

void DBLinkRefs::StopSecondThread() {
    if (second_) second_->Stop();
}

uint32_t DBLinkRefs::SecondThreadLines() const { return second_ ? second_->Lines() : 0; }

uint32_t DBLinkRefs::SecondThreadLinesAfterStop() const { return second_ ? second_->LinesAfterStop() : 0; }

void DBLinkRefs::StartSecondThread() {
    if (started_) return;
    started_ = true;
    if (!UseSecondThread) return;
    SecondThread::Plan plan;
    plan.sources = Counters.Sources;
    plan.keysPath = TempFilePath(ctx_, TmpSources);
    plan.citationsPath = TempFilePath(ctx_, TmpSourceCitations);
    plan.workPath = ctx_.ProgramDir + SecondWorkFileName;
    struct stat st {};
    if (::lstat(plan.citationsPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) < SecondThreadMinBytes)
        return;
    try {
        second_ = std::make_unique<SecondThread>(ctx_, std::move(plan));
    } catch (const std::exception&) {
        // No thread (or no memory for one): the run's thread does it all.
        second_.reset();
    }
}

bool DBLinkRefs::LinkChildren(IndexHandOver* index) {
    StartSecondThread();
    if (!swap_.AllocateArray(Counters.IndexEntries)) {
        if (index) index->Release();
        return false;
    }
    return (index ? swap_.LoadIndexArray(*index) : swap_.LoadIndexArray()) && swap_.PrepDB(TmpChildLinks);
}

bool DBLinkRefs::CountChildren() { return count_.AllocateArray(Counters.Families) && count_.CreateFamCArray(); }

int DBLinkRefs::TakeSourceCitations() {
    if (!second_) return -1;
    SecondThread::Result result;
    if (!second_->Wait(ctx_, result)) return 0;
    using Outcome = SecondThread::Outcome;
    if (result.outcome == Outcome::GaveUp || result.outcome == Outcome::Stopped) return -1;

    // The opening of the key file and of the citation file, with the checks
    // and reports the rewrite has; both must be the very files the second
    // thread read.
    bool same = true;
    if (Counters.Sources > 0) {
        std::FILE* keys = OpenTempFile(ctx_, TmpSources, "r", KeysCaption);
        if (!keys) {
            FinishStep(ctx_, true);
            return 0;
        }
        same = result.keysRead && IsFile(keys, result.keys);
        CloseTempFile(TmpSources);
    }
    const std::string path = TempFilePath(ctx_, TmpSourceCitations);
    std::FILE* citations = OpenStream(path, "r+");
    if (!citations) {
        ReportFileError(NumberCaption, path, FileErrorKind::Opening);
        ctx_.FatalFlag = 1;
        return 0;
    }
    same = same && IsFile(citations, result.citations);
    CloseStream(citations);

    const std::string& work = second_->WorkPath();
    second_->Taken();
    if (result.outcome == Outcome::OpenFailed || result.outcome == Outcome::WriteFailed) {
        ReportFileError(NumberCaption, work,
                        result.outcome == Outcome::OpenFailed ? FileErrorKind::Opening : FileErrorKind::Writing);
        ctx_.FatalFlag = 1;
        return 0;
    }
    if (!same) {
        // Not the files read there: this thread numbers them itself.
        std::remove(work.c_str());
        return -1;
    }
    // rename replaces the old file in one step.
    if (RenameRunFile(work, path) != 0) {
        ReportFileError(NumberCaption, path, FileErrorKind::Access);
        std::remove(work.c_str());
        ctx_.FatalFlag = 1;
        return 0;
    }
    return 1;
}

bool DBLinkRefs::NumberCitations(uint32_t size, int keys, int rewrite) {
    if (rewrite == TmpSourceCitations) {
        const int taken = TakeSourceCitations();
        if (taken >= 0) return taken == 1;
    }
    return records_.AllocateArray(size) && records_.CreateXRefArray(keys) && records_.PrepDB(rewrite);
}

int DBLinkRefs::EditIndividual(char* line, FieldList& fields) {
    // The alternate names, whether there are children, then the families.
    swap_.EditIndividualLine(line, fields);
    count_.EditIndividualFields(fields);
    families_.EditIndividualFields(fields);
    // The columns DBSubRefNo would have found in the line DBCountChil wrote
    // (all of them): an empty last column is not counted.
    constexpr int AllColumns = ColumnCount<IndiColumn>;
    static_assert(int(IndiColumn::HasChildren) == AllColumns);
    return *fields[IndiColumn::HasChildren] != '\0' ? AllColumns : AllColumns - 1;
}

bool DBLinkRefs::RewriteFamilies() {
    StartSecondThread();
    if (!families_.AllocateArray(Counters.Families) || !families_.CreateXRefArray(TmpFamilies)) return false;

    // Husband and wife, then the children's place and count; a tick for each
    // of the two passes.
    return RewriteTempFile(ctx_, TmpFamilies, PrepCaption, 2, [this](char* line, FieldList& fields) {
        swap_.EditFamilyLine(line, fields);
        return count_.EditFamilyFields(fields);
    });
}

bool DBLinkRefs::RewriteIndividuals(CombinedPart& part) {
    return RewriteTempFileInto(ctx_, TmpIndividuals, PrepCaption, 2,
                               [this](char* line, FieldList& fields) { return EditIndividual(line, fields); }, part);
}

bool DBLinkRefs::NumberCitationFiles() {
    const struct {
        uint32_t size;
        int keys;
        int rewrite;
    } phases[] = {{Counters.Sources, TmpSources, TmpSourceCitations},
                  {Counters.Repositories, TmpRepositories, TmpRepoCitations}};
    for (const auto& phase : phases)
        if (!NumberCitations(phase.size, phase.keys, phase.rewrite)) return false;
    return true;
}

bool DBLinkRefs::RewriteFiles() {
    return RewriteFamilies() &&
           RewriteTempFile(ctx_, TmpIndividuals, PrepCaption, 2,
                           [this](char* line, FieldList& fields) { return EditIndividual(line, fields); }) &&
           NumberCitationFiles();
}
