#include "sort/SortRoutines.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "run/FileLayouts.h"
#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"
#include "sort/SelectionOrder.h"

int SortRoutines::SelectionAllocationLimit = -1;
// 32 MB: the individual and notes files of a family of 200,000 people
// (18 and 26 MB) are still sorted in memory, with no chunk files.
size_t SortRoutines::MemoryBudget = size_t(32) << 20;
bool SortRoutines::UseSecondThread = true;
uint64_t SortRoutines::SecondThreadMinBytes = uint64_t(64) << 10;
uint64_t SortRoutines::SecondThreadMaxBytes = uint64_t(16) << 20;
uint32_t SortRoutines::SharedMergeMinLines = 8192;
bool SortRoutines::SharedMergeWaitsForBack = false;

namespace {

// A line buffer holds a line of the combining pass's limit with its newline
// and a terminator without growing; longer lines make it grow.
constexpr size_t LineCapacity = CombinedLineLimit;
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

// Chunk files take the run files 0 to 22; run file 23 receives the sorted
// file. When 22 of them hold chunks, these are merged into the 23rd.
constexpr int MaxChunks = 22;
// Runs kept in memory at most: the merge holds a key for each run's head
// (its text made only once two heads' prefixes tie). Replacement selection
// gives runs of about twice the selection, some 4,400 for the 209,000 names
// of a family of 200,000 people: they stay in memory, with no chunk files.
constexpr size_t MaxStoreRuns = 8192;

// Record of a chunk file: the line's length and its key's prefix, then the
// line.
struct RecordHeader {
    uint32_t lineLength;
    uint32_t prefixInfo;
    uint64_t prefix;
};

// A tournament over the heads of several sorted inputs: every inner node
// holds the winner of its two subtrees, the input whose head sorts first, the
// lower-numbered input on equal keys (it always lies in the left subtree),
// an exhausted input never.
class Tournament {
public:
    // first(a, b) for inputs a < b that are not exhausted: a's head sorts
    // before or with b's.
    template <class Live, class First>
    void Build(int count, Live live, First first) {
        leaves_ = 1;
        while (leaves_ < count) leaves_ *= 2;
        tree_.assign(size_t(2 * leaves_), -1);
        for (int i = 0; i < count; ++i) tree_[size_t(leaves_ + i)] = i;
        for (int t = leaves_ - 1; t >= 1; --t) tree_[size_t(t)] = Play(tree_[size_t(2 * t)], tree_[size_t(2 * t + 1)], live, first);
    }
    // The input whose head goes next, or -1 when all are exhausted.
    template <class Live>
    int Winner(Live live) const {
        int w = tree_[1];
        return w >= 0 && live(w) ? w : -1;
    }
    // After input w's head changed.
    template <class Live, class First>
    void Replay(int w, Live live, First first) {
        for (int t = (leaves_ + w) / 2; t >= 1; t /= 2)
            tree_[size_t(t)] = Play(tree_[size_t(2 * t)], tree_[size_t(2 * t + 1)], live, first);
    }

private:
    template <class Live, class First>
    static int Play(int a, int b, Live live, First first) {
        if (b < 0 || !live(b)) return a;
        if (a < 0 || !live(a)) return b;
        return first(a, b) ? a : b;
    }
    std::vector<int> tree_;
    int leaves_ = 1;
};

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

// A file mapped for reading, the whole of it.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() { Unmap(); }
    // Maps size bytes of the open file fd; false when it cannot.
    bool Map(int fd, uint64_t size) {
        Unmap();
        if (size == 0 || size > SIZE_MAX) return false;
        void* at = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) return false;
        data_ = static_cast<const char*>(at);
        size_ = size_t(size);
        return true;
    }
    void Unmap() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
        data_ = nullptr;
        size_ = 0;
    }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return data_ == nullptr; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

// Maps the open file f (size bytes, read from its start) and returns its
// lines, as CountLines does; without a mapping (an empty file, or one that
// cannot be mapped) CountLines reads the stream.
uint32_t MapWhole(std::FILE* f, uint64_t size, MappedFile& whole) {
    if (std::ftell(f) != 0 || !whole.Map(fileno(f), size)) return CountLines(f);
    uint32_t lines = 0;
    const char* p = whole.data();
    const char* end = p + whole.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
        ++lines;
        ++p;
    }
    if (end[-1] != '\n') ++lines;
    return lines;
}

}  // namespace

const char* SortRoutines::NoMemoryText() { return NoMemory; }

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

int SortRoutines::ReadInputLine(LineBuffer& line) {
    // Makes room for `need` bytes and a terminator.
    auto room = [&line](size_t need) {
        if (line.capacity >= need + 1) return true;
        const size_t grown = std::max(need + 1, line.capacity * 2);
        char* data = static_cast<char*>(std::realloc(line.data, grown));
        if (!data) return false;
        line.data = data;
        line.capacity = grown;
        return true;
    };
    size_t length = 0;
    lineStart_ = inputUsed_;
    for (;;) {
        if (inputBegin_ == inputEnd_) {
            if (!inputBlock_) inputBlock_.reset(new char[InputBufferSize]);
            inputBegin_ = 0;
            inputEnd_ = fread_unlocked(inputBlock_.get(), 1, InputBufferSize, input_);
            if (inputEnd_ == 0) {
                line.length = 0;
                if (std::ferror(input_)) return -1;
                if (length == 0) return 0;
                // A last line without its newline gets one, so that no line
                // runs into the next in the sorted file.
                if (!room(length + 1)) return -1;
                line.data[length++] = '\n';
                line.data[length] = '\0';
                line.length = length;
                return 1;
            }
        }
        const char* from = inputBlock_.get() + inputBegin_;
        const size_t available = inputEnd_ - inputBegin_;
        const char* newline = static_cast<const char*>(std::memchr(from, '\n', available));
        const size_t take = newline ? size_t(newline - from) + 1 : available;
        if (!room(length + take)) {
            line.length = 0;
            return -1;
        }
        std::memcpy(line.data + length, from, take);
        length += take;
        inputBegin_ += take;
        inputUsed_ += take;
        if (newline) {
            line.data[length] = '\0';
            line.length = length;
            return 1;
        }
    }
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
    // Scratch files a killed run left behind: run files are made only as
    // needed now, so the old ones go here (unlink: a directory in the way
    // stays and is reported when its run file is made).
    for (const RunFile& run : runs_) ::unlink(Path(run.Name).c_str());
    ::unlink(Path(SortHolderName).c_str());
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
            if (!buffer->line.Allocate(LineCapacity)) return i;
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
// The second thread
//
// While the run's thread sorts the individual file, a second thread puts the
// lines of the other five files in order, one file after the other, each
// with a SortRoutines of its own that looks at no window, reports nothing and
// writes no file: it reads the file through a descriptor of its own and
// leaves the sorted order in memory. The run's thread then takes each file's
// order when it comes to that file and writes the sorted file itself, with
// the progress steps, log entries and error reports of its own sort; a file
// the second thread could not sort (larger than the memory budget, unreadable,
// or changed since) is sorted by the run's thread as before.

namespace {
// Whether the second thread sorts a file of this size: one large enough to
// be worth it, and small enough for the run's thread to map (its lines' keys
// must also fit in the memory budget, or that thread gives the file up).
bool ForSecondThread(const struct stat& st) {
    return S_ISREG(st.st_mode) && uint64_t(st.st_size) >= SortRoutines::SecondThreadMinBytes &&
           uint64_t(st.st_size) <= std::min<uint64_t>(SortRoutines::SecondThreadMaxBytes, UINT32_MAX - 1);
}

// Whether a file the run's thread sorts is mapped: one within the memory
// budget (its lines' places fit in 32 bits).
bool InBudget(const struct stat& st) {
    return S_ISREG(st.st_mode) && uint64_t(st.st_size) <= std::min<uint64_t>(SortRoutines::MemoryBudget, UINT32_MAX - 1);
}
}  // namespace

class SortRoutines::SecondThread {
public:
    struct Result {
        int file = 0;
        bool ok = false;
        // The file as the second thread found it.
        struct stat found {};
        SortedLines sorted;
        // Whether st describes the same file, unchanged since.
        bool Same(const struct stat& st) const {
            return st.st_dev == found.st_dev && st.st_ino == found.st_ino && st.st_size == found.st_size &&
                   st.st_mtim.tv_sec == found.st_mtim.tv_sec && st.st_mtim.tv_nsec == found.st_mtim.tv_nsec &&
                   st.st_ctim.tv_sec == found.st_ctim.tv_sec && st.st_ctim.tv_nsec == found.st_ctim.tv_nsec;
        }
    };

    // With files false it sorts none of the five files and only takes on
    // merges.
    explicit SecondThread(RunContext& ctx, bool files = true) : worker_(ctx), next_(files ? 1 : SortedFileCount) {
        finished_ = next_ == SortedFileCount;
        worker_.stop_ = &stop_;
        thread_ = std::thread([this] { Work(); });
    }
    ~SecondThread() { Stop(); }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // The result for file number `file` (1 to 5), or none when the thread
    // gave it up. While it waits, the window's events are dispatched; false
    // (after the cancel notice) when the run was canceled meanwhile.
    bool Take(RunContext& ctx, int file, std::unique_ptr<Result>& out) {
        out.reset();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (!ready_.empty() && ready_.front()->file < file) ready_.pop_front();
            if (!ready_.empty()) {
                if (ready_.front()->file == file) {
                    out = std::move(ready_.front());
                    ready_.pop_front();
                }
                changed_.notify_all();
                return true;
            }
            changed_.notify_all();
            if (finished_) return true;
            // The window is looked at while the wait goes on.
            if (changed_.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::no_timeout) continue;
            lock.unlock();
            PumpMessages(ctx);
            if (ctx.CancelFlag) {
                StepProgress(ctx, 1);
                return false;
            }
            lock.lock();
        }
    }

    // Hands the back of source's merge to this thread; it starts on it once
    // the file it is sorting (if any) is done.
    void PostMerge(const SortRoutines& source, MergeShare& share, std::vector<uint32_t>& lines) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = {&source, &share, &lines, BackJob::Posted};
        }
        changed_.notify_all();
    }

    void AwaitMergeStart() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return job_.state != BackJob::Posted; });
    }

    // Once the run's thread has taken its last batch (or given up, with the
    // share stopped): withdraws the merge if this thread never began it, or
    // waits for its end. With pump the window's events are dispatched while
    // it waits; false (after the cancel notice, the merge stopped) when the
    // run was canceled meanwhile.
    bool CollectMerge(RunContext& ctx, MergeShare& share, bool pump) {
        std::unique_lock<std::mutex> lock(mutex_);
        bool canceled = false;
        while (job_.state == BackJob::Running) {
            if (!pump || canceled) {
                changed_.wait(lock);
                continue;
            }
            if (changed_.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::no_timeout) continue;
            lock.unlock();
            PumpMessages(ctx);
            if (ctx.CancelFlag) {
                StepProgress(ctx, 1);
                share.stop = true;
                canceled = true;
            }
            lock.lock();
        }
        job_ = BackJob{};
        return !canceled;
    }

private:
    // At most this many sorted files wait for the run's thread (a result is
    // only the lines' order, the file's text is not kept).
    static constexpr size_t MaxWaiting = SortedFileCount - 1;

    struct BackJob {
        enum State { None, Posted, Running, Done };
        const SortRoutines* source = nullptr;
        MergeShare* share = nullptr;
        std::vector<uint32_t>* lines = nullptr;
        State state = None;
    };

    // Sorts the files one after the other and takes on a merge posted by the
    // run's thread before the next file, until stopped.
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] {
                return stop_ || job_.state == BackJob::Posted || (next_ < SortedFileCount && ready_.size() < MaxWaiting);
            });
            if (stop_) break;
            if (job_.state == BackJob::Posted) {
                job_.state = BackJob::Running;
                const BackJob job = job_;
                lock.unlock();
                worker_.MergeStoreBackward(*job.source, *job.share, *job.lines);
                lock.lock();
                job_.state = BackJob::Done;
                changed_.notify_all();
                continue;
            }
            auto result = std::make_unique<Result>();
            result->file = next_++;
            lock.unlock();
            SortOne(SortedFiles[result->file], *result);
            lock.lock();
            if (stop_) break;
            ready_.push_back(std::move(result));
            finished_ = next_ == SortedFileCount;
            changed_.notify_all();
        }
        finished_ = true;
        lock.unlock();
        changed_.notify_all();
    }

    // A result not ok leaves the file to the run's thread.
    void SortOne(const SortedFile& file, Result& result) {
        // Opened without following a link and without waiting on a pipe; the
        // run's thread uses the result only for the very file it opens itself.
        const std::string path = worker_.Path(TempFileTable[file.table].Name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !ForSecondThread(st)) {
            ::close(fd);
            return;
        }
        std::FILE* in = ::fdopen(fd, "r");
        if (!in) {
            ::close(fd);
            return;
        }
        std::setvbuf(in, nullptr, _IOFBF, InputBufferSize);
        result.found = st;
        result.ok = worker_.SortIntoMemory(in, uint64_t(st.st_size), file.kind, result.sorted);
        std::fclose(in);
    }

    SortRoutines worker_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Result>> ready_;
    // The next of the five files to sort.
    int next_;
    BackJob job_;
    bool finished_ = false;
    std::thread thread_;
};

bool SortRoutines::SortIntoMemory(std::FILE* input, uint64_t bytes, SortKeyKind kind, SortedLines& out) {
    input_ = input;
    inputBytes_ = bytes;
    sortLinesRead_ = 0;
    failed_ = false;
    memoryOutput_ = &out;
    store_.clear();
    storedInput_.clear();
    storedLength_.clear();
    const bool ok = SortFile(kind) && !failed_ && !Stopped();
    memoryOutput_ = nullptr;
    // The text of the file is given back at once: the run's thread writes
    // the lines from its own mapping of the file.
    store_ = std::vector<char>();
    storedInput_ = std::vector<uint32_t>();
    storedLength_ = std::vector<uint32_t>();
    stored_ = std::vector<StoredLine>();
    storeRuns_.clear();
    input_ = nullptr;
    return ok;
}

bool SortRoutines::SortedLines::Fit(uint64_t size) const {
    for (const auto& [offset, length] : lines)
        if (length == 0 || uint64_t(offset) + length > size + 1) return false;
    return true;
}

bool SortRoutines::WriteSortedLines(const SortedLines& sorted, const char* file, size_t size) {
    if (selectionSize_ == 0) {
        ReportSortError(NoMemory);
        return false;
    }
    // The steps of reading the file, then the merge's writing with its looks
    // at the window: what the sort on this thread shows and does.
    for (size_t i = 0; i < sorted.lines.size(); ++i) {
        if (!ProgressStep()) return false;
        ++sortLinesRead_;
    }
    if (!CreateRun(OutputRun)) return false;
    RunFile& out = runs_[OutputRun];
    for (const auto& [offset, length] : sorted.lines) {
        // The last line of a file that does not end in a newline gets one.
        const bool cut = uint64_t(offset) + length > size;
        if (!WriteLine(out, file + offset, length - (cut ? 1 : 0), 0, 0, true) ||
            (cut && fputc_unlocked('\n', out.Handle) == EOF)) {
            ReportSortError(Sr006, out.Name);
            return false;
        }
        if (!MergeStep()) return false;
    }
    return FinishSortedOutput();
}

bool SortRoutines::SharesMerge() const {
    return helper_ && stored_.size() >= SharedMergeMinLines && storeRuns_.size() > 1;
}

bool SortRoutines::MergeStoreShared(RunFile& output, bool plain) {
    MergeShare share;
    share.total = uint32_t(stored_.size());
    std::vector<uint32_t> back;
    back.reserve(stored_.size());
    helper_->PostMerge(*this, share, back);
    if (SharedMergeWaitsForBack) helper_->AwaitMergeStart();
    bool ok = MergeStore(output, plain, &share);
    if (!ok) share.stop = true;
    // The second thread reads this object's lines until it has ended.
    if (!helper_->CollectMerge(ctx_, share, ok)) return false;
    if (!ok) return false;
    linesFromBack_ += uint32_t(back.size());
    // Its lines, largest first, end the file.
    for (auto it = back.rbegin(); it != back.rend(); ++it) {
        if (!WriteStored(output, stored_[*it], plain)) {
            ReportSortError(plain ? Sr006 : Sr008, output.Name);
            return false;
        }
        if (!MergeStep()) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The two entry points

bool SortRoutines::SortTempFiles() {
    std::unique_ptr<SecondThread> second;
    if (UseSecondThread && !stop_ && selectionSize_ > 0) {
        // It sorts the other files that fit in memory, and takes its share
        // of the merges of the individual file, chunk by chunk when that file
        // is larger than the budget.
        bool worth = false;
        for (int i = 0; i < SortedFileCount; ++i) {
            struct stat st {};
            if (::lstat(Path(TempFileTable[SortedFiles[i].table].Name).c_str(), &st) != 0) continue;
            worth = worth || (i == 0 ? S_ISREG(st.st_mode) && uint64_t(st.st_size) >= SecondThreadMinBytes
                                     : ForSecondThread(st));
        }
        if (worth) second = std::make_unique<SecondThread>(ctx_);
    }
    struct Forget {
        SecondThread*& helper;
        ~Forget() { helper = nullptr; }
    } forget{helper_};
    helper_ = second.get();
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
        // A file the second thread takes on is mapped whole: the sorted file
        // is written from the mapping in the order that thread finds.
        struct stat st {};
        const bool known = ::fstat(fileno(input_), &st) == 0;
        const bool bySecond = second && i > 0 && known && ForSecondThread(st);
        // One sorted here within the budget is mapped too: its lines are
        // merged from where they are.
        const bool inBudget = known && InBudget(st);
        MappedFile whole;
        uint32_t lines =
            bySecond || inBudget ? MapWhole(input_, uint64_t(st.st_size), whole) : CountLines(input_);
        inputBytes_ = whole.empty() ? uint64_t(std::max(0L, std::ftell(input_))) : whole.size();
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

        // A file the second thread took on: its order, if that thread could
        // sort it and it is this very file as it stands.
        std::unique_ptr<SecondThread::Result> done;
        if (bySecond && !second->Take(ctx_, i, done)) return false;
        const bool useDone = done && done->ok && !whole.empty() && done->sorted.lines.size() == lines &&
                             done->Same(st) && done->sorted.Fit(whole.size());
        const bool sorted = useDone ? WriteSortedLines(done->sorted, whole.data(), whole.size())
                            : inBudget && !whole.empty() ? SortMapped(SortedFiles[i].kind, whole.data(), whole.size())
                                                         : SortFile(SortedFiles[i].kind);
        if (!sorted) return false;
        done.reset();
        whole.Unmap();
        // The next file may be mapped whole: this one's lines are let go.
        store_ = std::vector<char>();
        stored_ = std::vector<StoredLine>();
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
    // Within the budget the file is mapped and its lines merged from there.
    struct stat st {};
    const bool inBudget = ::fstat(fileno(input_), &st) == 0 && InBudget(st);
    MappedFile whole;
    uint32_t lines = inBudget ? MapWhole(input_, uint64_t(st.st_size), whole) : CountLines(input_);
    inputBytes_ = whole.empty() ? uint64_t(std::max(0L, std::ftell(input_))) : whole.size();
    if (lines < 2) {
        // A database needs at least two index entries.
        ctx_.FatalFlag = 1;
        return false;
    }
    SetStageText(ctx_, "Sorting Index");
    SetProgressRange(ctx_, lines / ProgressLines + 1);
    AddLogEntry(Substitute("\nSorting file: %s\n", path));
    std::rewind(input_);

    // A second thread for the merges only, when the file is large enough.
    std::unique_ptr<SecondThread> second;
    if (UseSecondThread && !stop_ && lines >= SharedMergeMinLines)
        second = std::make_unique<SecondThread>(ctx_, false);
    struct Forget {
        SecondThread*& helper;
        ~Forget() { helper = nullptr; }
    } forget{helper_};
    helper_ = second.get();

    if (!(whole.empty() ? SortFile(IndexKey) : SortMapped(IndexKey, whole.data(), whole.size())) || ctx_.CancelFlag)
        return false;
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
    inputBegin_ = inputEnd_ = 0;
    inputUsed_ = 0;
    if (!ReadIntoSelection()) return false;
    if (Stopped()) return false;
    if (activeCount_ == 0) return true;
    return MergeSchedule(kind);
}

void SortRoutines::MakeKey(SortKeyKind kind, const LineBuffer& line, KeyValue& key) {
    int n = MakeSortKey(kind, line.data, line.length, keyText_);
    collator_->Prepare(keyText_, n, key);
}

void SortRoutines::Worked() {
    if (++workSincePump_ > longestStretch_) longestStretch_ = workSincePump_;
}

bool SortRoutines::ProgressStep() {
    if (stop_) return !Stopped();
    Worked();
    if (sortLinesRead_ % ProgressLines == 0) {
        workSincePump_ = 0;
        StepProgress(ctx_, 1);
        if (ctx_.CancelFlag) return false;
    }
    return true;
}

bool SortRoutines::ReadIntoSelection() {
    for (int i = 0; i < selectionSize_; ++i) {
        SelectionBuffer& buffer = *buffers_[order_[i]];
        int got = ReadInputLine(buffer.line);
        if (got == 0) break;
        if (got < 0) {
            ReportSortError(Sr003);
            return false;
        }
        if (!ProgressStep()) return false;
        ++sortLinesRead_;
        buffer.inputOffset = uint32_t(lineStart_);
        MakeKey(kind_, buffer.line, *buffer.key);
        ++activeCount_;
    }
    OrderSelection(activeCount_);
    return true;
}

bool SortRoutines::ReadIntoSelection(int position) {
    int id = order_[position];
    SelectionBuffer& buffer = *buffers_[id];
    int got = ReadInputLine(buffer.line);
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
    buffer.inputOffset = uint32_t(lineStart_);
    MakeKey(kind_, buffer.line, *buffer.key);
    RestoreOrder(order_, activeCount_, position, [this](int a, int b) {
        return collator_->CompareValues(*buffers_[a]->key, *buffers_[b]->key) > 0;
    });
    return true;
}

void SortRoutines::OrderSelection(int n) {
    ExchangeOrder(order_, n, [this](int a, int b) {
        return collator_->CompareValues(*buffers_[a]->key, *buffers_[b]->key) > 0;
    });
}

int SortRoutines::PickNextLine(int n) {
    // The selection descends, so the keys at or above LastKey form its head;
    // the smallest of them is the line that continues the run.
    int chosen = lastKeyEmpty_ ? n - 1 : FindNextPosition(order_, n, [this](int b) {
        return collator_->CompareValues(*buffers_[b]->key, *lastKey_) >= 0;
    });
    if (chosen < 0) {
        lastKeyEmpty_ = true;
        return -1;
    }
    // The buffer's key moves to LastKey; the buffer gets a new key when it
    // is refilled.
    lastKey_.swap(buffers_[order_[chosen]]->key);
    lastKeyEmpty_ = false;
    return chosen;
}

// ---------------------------------------------------------------------------
// The sorted file is the stable order of the lines as replacement selection
// gives them out: merging consecutive runs with the earlier one winning ties
// keeps that order whatever the grouping. So the runs are kept in memory and
// merged there; only a file larger than the memory budget is cut into
// chunks, each merged in memory and written to a chunk file, and the chunks
// are merged into the sorted file at the end.

bool SortRoutines::MergeSchedule(SortKeyKind) { return SortFileStored(); }

bool SortRoutines::SortFileStored() {
    store_.clear();
    stored_.clear();
    storeRuns_.clear();
    chunks_.clear();
    if (!memoryOutput_ && !mapped_) store_.reserve(size_t(std::min<uint64_t>(inputBytes_ + 1, MemoryBudget)));
    bool runOpen = false;
    while (activeCount_ > 0) {
        int position = PickNextLine(activeCount_);
        if (position < 0) {
            runOpen = false;
            continue;
        }
        const LineBuffer& line = buffers_[order_[position]]->line;
        // Sorted into memory, only the order is wanted: the bytes of the line
        // its key depends on are enough.
        // Lines of a mapped input stay where they are.
        const size_t kept = memoryOutput_ ? KeyBytes(kind_, line.length) : mapped_ ? 0 : line.length;
        size_t held = store_.size() + (stored_.size() + 1) * sizeof(StoredLine) + kept;
        if (!stored_.empty() && (held > MemoryBudget || (!runOpen && storeRuns_.size() >= MaxStoreRuns))) {
            if (!SpillStore()) return false;
            runOpen = false;
        }
        if (!runOpen) {
            storeRuns_.push_back(uint32_t(stored_.size()));
            runOpen = true;
        }
        if (mapped_)
            stored_.push_back({lastKey_->prefix, buffers_[order_[position]]->inputOffset, uint32_t(line.length),
                               lastKey_->prefixInfo});
        else
            stored_.push_back({lastKey_->prefix, uint32_t(store_.size()), uint32_t(kept), lastKey_->prefixInfo});
        if (memoryOutput_) {
            storedInput_.push_back(buffers_[order_[position]]->inputOffset);
            storedLength_.push_back(uint32_t(line.length));
        }
        store_.insert(store_.end(), line.data, line.data + kept);
        if (!ReadIntoSelection(position)) return false;
        if (Stopped()) return false;
    }

    RunFile& out = runs_[OutputRun];
    if (memoryOutput_) return MergeStore(out, true);
    if (chunks_.empty()) {
        if (!CreateRun(OutputRun) || !(SharesMerge() ? MergeStoreShared(out, true) : MergeStore(out, true)))
            return false;
    } else {
        if (!stored_.empty() && !SpillStore()) return false;
        if (!CreateRun(OutputRun) || !MergeChunks(chunks_, out, true)) return false;
    }
    return FinishSortedOutput();
}

bool SortRoutines::FinishSortedOutput() {
    RunFile& out = runs_[OutputRun];
    if (!FlushRunFile(out, Sr006)) return false;
    if (!FinishMerge(false)) return false;
    std::remove(Path(SortResultsName).c_str());
    if (RenameRunFile(Path(SortHolderName), Path(SortResultsName)) != 0) {
        ReportSortError(Sr009, SortHolderName);
        return false;
    }
    return true;
}

bool SortRoutines::SpillStore() {
    // The second thread sorts only what fits in memory.
    if (stop_) {
        failed_ = true;
        return false;
    }
    // The lowest run file number that holds no chunk.
    auto freeNumber = [this] {
        int number = 0;
        while (std::find(chunks_.begin(), chunks_.end(), number) != chunks_.end()) ++number;
        return number;
    };
    if (chunks_.size() == size_t(MaxChunks)) {
        // Every chunk file but one is taken: the chunks are merged into that one.
        const int merged = freeNumber();
        if (!CreateRun(merged) || !MergeChunks(chunks_, runs_[merged], false) ||
            !FlushRunFile(runs_[merged], Sr006))
            return false;
        for (int number : chunks_) RemoveRun(number);
        chunks_.assign(1, merged);
    }
    const int number = freeNumber();
    if (!CreateRun(number)) return false;
    RunFile& file = runs_[number];
    // A chunk is merged from both ends too when the second thread is there.
    if (!(SharesMerge() ? MergeStoreShared(file, false) : MergeStore(file, false))) return false;
    if (!FlushRunFile(file, Sr008)) return false;
    chunks_.push_back(number);
    store_.clear();
    stored_.clear();
    storeRuns_.clear();
    return true;
}

void SortRoutines::MakeKeyText(const char* line, size_t length, KeyValue& key) {
    int n = MakeSortKey(kind_, line, length, keyText_);
    collator_->PrepareText(keyText_, n, key);
}

bool SortRoutines::MergeStep() {
    if (stop_) return !Stopped();
    Worked();
    if (workSincePump_ < MergePumpLines) return true;
    workSincePump_ = 0;
    PumpMessages(ctx_);
    if (!ctx_.CancelFlag) return true;
    StepProgress(ctx_, 1);
    return false;
}

bool SortRoutines::WriteLine(RunFile& file, const char* data, uint32_t length, uint64_t prefix, uint8_t prefixInfo,
                             bool plain) {
    // The scratch files belong to this object alone, so their stdio locks
    // are skipped.
    if (!plain) {
        RecordHeader header{length, prefixInfo, prefix};
        if (fwrite_unlocked(&header, sizeof header, 1, file.Handle) != 1) return false;
    }
    return fwrite_unlocked(data, 1, length, file.Handle) == length;
}

bool SortRoutines::WriteStored(RunFile& file, const StoredLine& l, bool plain) {
    const uint32_t present = Present(l);
    if (present == l.length) return WriteLine(file, Text(l), l.length, l.prefix, l.prefixInfo, plain);
    if (!plain) {
        RecordHeader header{l.length, l.prefixInfo, l.prefix};
        if (fwrite_unlocked(&header, sizeof header, 1, file.Handle) != 1) return false;
    }
    return fwrite_unlocked(Text(l), 1, present, file.Handle) == present && fputc_unlocked('\n', file.Handle) != EOF;
}

bool SortRoutines::SortMapped(SortKeyKind kind, const char* text, size_t size) {
    struct Forget {
        SortRoutines& sort;
        ~Forget() {
            sort.mapped_ = nullptr;
            sort.mappedSize_ = 0;
            sort.stored_.clear();
            sort.storeRuns_.clear();
        }
    } forget{*this};
    mapped_ = text;
    mappedSize_ = size;
    return SortFile(kind);
}

bool SortRoutines::MergeStore(RunFile& output, bool plain, MergeShare* share) {
    const int count = int(storeRuns_.size());
    std::vector<uint32_t> next(storeRuns_.begin(), storeRuns_.end());
    std::vector<uint32_t> end(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        end[size_t(i)] = i + 1 < count ? storeRuns_[size_t(i) + 1] : uint32_t(stored_.size());
    // The text of a run's head key, made when a comparison first needs it.
    std::vector<std::unique_ptr<KeyValue>> heads(static_cast<size_t>(count));
    std::vector<char> ready(static_cast<size_t>(count), 0);
    auto live = [&](int r) { return next[size_t(r)] < end[size_t(r)]; };
    auto text = [&](int r) -> const KeyValue& {
        std::unique_ptr<KeyValue>& value = heads[size_t(r)];
        if (!value) value = std::make_unique<KeyValue>();
        if (!ready[size_t(r)]) {
            const StoredLine& l = stored_[next[size_t(r)]];
            MakeKeyText(Text(l), Present(l), *value);
            ready[size_t(r)] = 1;
        }
        return *value;
    };
    auto first = [&](int a, int b) {
        const StoredLine& la = stored_[next[size_t(a)]];
        const StoredLine& lb = stored_[next[size_t(b)]];
        if (int c = collator_->ComparePrefixes(la.prefix, la.prefixInfo, lb.prefix, lb.prefixInfo)) return c < 0;
        return collator_->CompareTexts(text(a), text(b)) <= 0;
    };
    Tournament t;
    t.Build(count, live, first);
    uint32_t batch = 0;
    for (int w; (w = t.Winner(live)) >= 0;) {
        if (share) {
            if (batch == 0 && (batch = share->Take()) == 0) break;
            --batch;
        }
        const StoredLine& l = stored_[next[size_t(w)]];
        if (memoryOutput_) {
            memoryOutput_->lines.emplace_back(storedInput_[next[size_t(w)]], storedLength_[next[size_t(w)]]);
        } else if (!WriteStored(output, l, plain)) {
            ReportSortError(plain ? Sr006 : Sr008, output.Name);
            return false;
        }
        ++next[size_t(w)];
        ready[size_t(w)] = 0;
        t.Replay(w, live, first);
        if (!MergeStep()) return false;
    }
    return true;
}

void SortRoutines::MergeStoreBackward(const SortRoutines& source, MergeShare& share, std::vector<uint32_t>& lines) {
    kind_ = source.kind_;
    const std::vector<StoredLine>& stored = source.stored_;

    const int count = int(source.storeRuns_.size());
    // A run is read from its end: next is one past its head, first its
    // first line.
    std::vector<uint32_t> first(source.storeRuns_.begin(), source.storeRuns_.end());
    std::vector<uint32_t> next(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        next[size_t(i)] = i + 1 < count ? source.storeRuns_[size_t(i) + 1] : uint32_t(stored.size());
    std::vector<std::unique_ptr<KeyValue>> heads(static_cast<size_t>(count));
    std::vector<char> ready(static_cast<size_t>(count), 0);
    auto live = [&](int r) { return next[size_t(r)] > first[size_t(r)]; };
    auto text = [&](int r) -> const KeyValue& {
        std::unique_ptr<KeyValue>& value = heads[size_t(r)];
        if (!value) value = std::make_unique<KeyValue>();
        if (!ready[size_t(r)]) {
            const StoredLine& l = stored[next[size_t(r)] - 1];
            MakeKeyText(source.Text(l), source.Present(l), *value);
            ready[size_t(r)] = 1;
        }
        return *value;
    };
    // The earlier run a goes first only when its head sorts after b's.
    auto after = [&](int a, int b) {
        const StoredLine& la = stored[next[size_t(a)] - 1];
        const StoredLine& lb = stored[next[size_t(b)] - 1];
        if (int c = collator_->ComparePrefixes(la.prefix, la.prefixInfo, lb.prefix, lb.prefixInfo)) return c > 0;
        return collator_->CompareTexts(text(a), text(b)) > 0;
    };
    Tournament t;
    t.Build(count, live, after);
    uint32_t batch = 0;
    for (int w; (w = t.Winner(live)) >= 0;) {
        if (share.stop.load(std::memory_order_relaxed) || Stopped()) return;
        if (batch == 0 && (batch = share.Take()) == 0) return;
        --batch;
        lines.push_back(--next[size_t(w)]);
        ready[size_t(w)] = 0;
        t.Replay(w, live, after);
    }
}

bool SortRoutines::ReadRecord(RunFile& run, const char* errorCode) {
    RecordHeader header;
    size_t got = fread_unlocked(&header, 1, sizeof header, run.Handle);
    run.headReady = false;
    if (got == 0 && !std::ferror(run.Handle)) {
        run.AtEnd = true;
        return true;
    }
    if (got != sizeof header) {
        ReportSortError(errorCode, run.Name);
        return false;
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
    if (fread_unlocked(line.data, 1, header.lineLength, run.Handle) != header.lineLength) {
        ReportSortError(errorCode, run.Name);
        return false;
    }
    line.length = header.lineLength;
    line.data[line.length] = '\0';
    run.HeadKey.prefix = header.prefix;
    run.HeadKey.prefixInfo = uint8_t(header.prefixInfo);
    run.AtEnd = false;
    return true;
}

bool SortRoutines::MergeChunks(const std::vector<int>& files, RunFile& output, bool plain) {
    const int count = int(files.size());
    for (int number : files) {
        RunFile& run = runs_[number];
        std::rewind(run.Handle);
        if (!run.HeadLine.data && !run.HeadLine.Allocate(LineCapacity)) {
            ReportSortError(Sr005, run.Name);
            return false;
        }
        if (!ReadRecord(run, Sr005)) return false;
    }
    auto live = [&](int i) { return !runs_[files[size_t(i)]].AtEnd; };
    auto text = [&](RunFile& run) -> const KeyValue& {
        if (!run.headReady) {
            MakeKeyText(run.HeadLine.data, run.HeadLine.length, run.HeadKey);
            run.headReady = true;
        }
        return run.HeadKey;
    };
    auto first = [&](int a, int b) {
        RunFile& ra = runs_[files[size_t(a)]];
        RunFile& rb = runs_[files[size_t(b)]];
        if (int c = collator_->ComparePrefixes(ra.HeadKey.prefix, ra.HeadKey.prefixInfo, rb.HeadKey.prefix,
                                               rb.HeadKey.prefixInfo))
            return c < 0;
        return collator_->CompareTexts(text(ra), text(rb)) <= 0;
    };
    Tournament t;
    t.Build(count, live, first);
    for (int w; (w = t.Winner(live)) >= 0;) {
        RunFile& run = runs_[files[size_t(w)]];
        if (!WriteLine(output, run.HeadLine.data, uint32_t(run.HeadLine.length), run.HeadKey.prefix,
                       run.HeadKey.prefixInfo, plain)) {
            ReportSortError(Sr006, output.Name);
            return false;
        }
        if (!ReadRecord(run, Sr007)) return false;
        t.Replay(w, live, first);
        if (!MergeStep()) return false;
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
    for (int i = 0; i < RunFileCount; ++i)
        if (!CreateRun(i)) return false;
    return true;
}

bool SortRoutines::CreateRun(int number) {
    RunFile& run = runs_[number];
    if (run.Handle) CloseStream(run.Handle);
    run.Handle = CreateRunFile(Path(run.Name), "w+");
    run.AtEnd = true;
    if (!run.Handle) {
        ReportSortError(Sr001, run.Name);
        return false;
    }
    GiveStreamBuffer(run.Handle, FileBufferSize);
    return true;
}

void SortRoutines::RemoveRun(int number) {
    RunFile& run = runs_[number];
    if (!run.Handle) return;
    CloseStream(run.Handle);
    run.Handle = nullptr;
    std::remove(Path(run.Name).c_str());
}

void SortRoutines::CloseRunFiles() {
    for (int i = 0; i < RunFileCount; ++i) RemoveRun(i);
}

void SortRoutines::ReportSortError(const char* format, const std::string& name) {
    if (stop_) {
        failed_ = true;
        return;
    }
    std::string text = Substitute(format, name);
    ctx_.view().ShowMessage(text, "SortRoutines", MessageIcon::Error);
    AddLogEntry(text);
    ctx_.FatalFlag = 1;
}
