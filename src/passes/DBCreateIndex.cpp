#include "passes/DBCreateIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "passes/PassSupport.h"
#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "sort/SortRoutines.h"

bool DBCreateIndex::UseSecondThread = true;
uint64_t DBCreateIndex::SecondThreadMinBytes = uint64_t(256) << 10;
bool DBCreateIndex::SecondThreadGivesUp = false;
bool DBCreateIndex::SecondThreadHeld = false;
bool DBCreateIndex::HandOverFindsNoMemory = false;

namespace {

const char* const Caption = "DBCreateIndex::CreateIndex";
// Lines of the index between two steps of the index sort's progress.
constexpr uint32_t SortStepLines = 40;

// What the index takes from an individual line.
struct IndexFields {
    const char* xref;
    bool alternate;
};

IndexFields ReadFields(char* line, FieldList& fields) {
    // Only the columns up to the identifier matter here.
    static_assert(int(IndiColumn::AltNames) < int(IndiColumn::XRef));
    SplitLeadingFields(line, fields, int(IndiColumn::XRef));
    const char* mark = fields[IndiColumn::AltNames];
    return {fields[IndiColumn::XRef], *mark != '\0' && !(mark[0] == 'A' && mark[1] == '\0')};
}

}  // namespace

// ---------------------------------------------------------------------------
// The index lines in memory: each identifier's text (terminated) in one
// block, and per line its first eight bytes as a number, where its text
// lies, its flag and its entry number. Ordered by the identifier's unsigned
// bytes (a shorter one ahead of a longer one it begins), then the flag
// (main line first), then the entry number: the order DBIndiRefSwap searches.
// The lines are sorted in blocks, which the writing merges.

class DBCreateIndex::OrderedIndex {
public:
    struct Line {
        uint64_t head;
        std::size_t text;
        uint32_t entry;
        uint16_t length;
        bool alternate;
    };

    // May throw std::bad_alloc. n is below PassLineSize (a line's piece).
    void Add(const char* xref, std::size_t n, uint32_t entry, bool alternate) {
        uint64_t head = 0;
        for (std::size_t i = 0; i < 8; ++i) head = head << 8 | (i < n ? uint8_t(xref[i]) : 0u);
        const std::size_t at = text_.size();
        text_.insert(text_.end(), xref, xref + n);
        text_.push_back('\0');
        lines_.push_back({head, at, entry, uint16_t(n), alternate});
    }

    bool Before(const Line& a, const Line& b) const {
        if (a.head != b.head) return a.head < b.head;
        // Equal first eight bytes: the texts go on only when neither has
        // ended among them (no identifier holds a zero byte).
        if ((a.head & 0xFF) != 0) {
            if (int c = std::strcmp(text_.data() + a.text + 8, text_.data() + b.text + 8)) return c < 0;
        }
        if (a.alternate != b.alternate) return b.alternate;
        return a.entry < b.entry;
    }

    // Sorts the lines added since the last call in blocks of SortBlockLines
    // (the last one shorter); after each block, look(its lines) tells
    // whether to go on.
    template <class Look>
    bool SortPending(Look look) {
        while (sorted_ < lines_.size()) {
            const std::size_t to = std::min(lines_.size(), sorted_ + SortBlockLines);
            std::sort(lines_.begin() + std::ptrdiff_t(sorted_), lines_.begin() + std::ptrdiff_t(to),
                      [this](const Line& a, const Line& b) { return Before(a, b); });
            blocks_.push_back(sorted_);
            const uint32_t n = uint32_t(to - sorted_);
            sorted_ = to;
            if (!look(n)) return false;
        }
        return true;
    }

    // Takes over the sorted lines of part, their entry numbers counted from
    // base, behind the lines here (all sorted). May throw std::bad_alloc.
    void Append(const OrderedIndex& part, uint32_t base) {
        const std::size_t textBase = text_.size(), lineBase = lines_.size();
        text_.insert(text_.end(), part.text_.begin(), part.text_.end());
        lines_.reserve(lineBase + part.lines_.size());
        for (Line l : part.lines_) {
            l.text += textBase;
            l.entry += base;
            lines_.push_back(l);
        }
        for (std::size_t b : part.blocks_) blocks_.push_back(lineBase + b);
        sorted_ = lines_.size();
    }

    std::size_t Size() const { return lines_.size(); }
    // Gives the identifiers' texts away and the lines' memory back.
    std::vector<char> TakeText() {
        std::vector<Line>().swap(lines_);
        std::vector<std::size_t>().swap(blocks_);
        sorted_ = 0;
        return std::move(text_);
    }
    const std::vector<Line>& Lines() const { return lines_; }
    // Where each sorted block begins.
    const std::vector<std::size_t>& Blocks() const { return blocks_; }
    const char* Text(const Line& l) const { return text_.data() + l.text; }

private:
    std::vector<char> text_;
    std::vector<Line> lines_;
    std::vector<std::size_t> blocks_;
    std::size_t sorted_ = 0;
};

// ---------------------------------------------------------------------------
// The second thread reads the individual file from a line's start (near the
// middle) to its end through a descriptor of its own, and puts the index
// lines of that part in order, numbered from 0, while the run's thread reads
// the part before. It touches no counter, log, view or temp-file table
// entry; when it cannot read the file (not the file the run's thread has
// open, a read error, no memory) it gives its part up and the run's thread
// reads on, meeting and reporting any error itself.

class DBCreateIndex::SecondPart {
public:
    SecondPart(std::string path, const struct stat& file, uint64_t from)
        : path_(std::move(path)), file_(file), from_(from) {
        thread_ = std::thread([this] { Work(); });
    }
    ~SecondPart() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true, std::memory_order_relaxed);
        }
        changed_.notify_all();
        thread_.join();
    }
    SecondPart(const SecondPart&) = delete;
    SecondPart& operator=(const SecondPart&) = delete;

    // Waits for the part, looking at the window every 20 ms; false (after
    // the cancel notice) when the run was canceled meanwhile. part is the
    // ordered part, or null when the thread gave it up.
    bool Wait(RunContext& ctx, std::unique_ptr<OrderedIndex>& part) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!WaitPumping(lock, changed_, ctx, [this] { return finished_; })) return false;
        part = std::move(result_);
        return true;
    }

private:
    void Work() {
        std::unique_ptr<OrderedIndex> part;
        try {
            part = std::make_unique<OrderedIndex>();
            if (!Read(*part)) part.reset();
        } catch (const std::bad_alloc&) {
            part.reset();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // For tests: the part comes only once the run's thread stops waiting.
        if (SecondThreadHeld) changed_.wait(lock, [this] { return stop_.load(std::memory_order_relaxed); });
        result_ = std::move(part);
        finished_ = true;
        lock.unlock();
        changed_.notify_all();
    }

    bool Stopped() const { return stop_.load(std::memory_order_relaxed); }

    bool Read(OrderedIndex& part) {
        if (SecondThreadGivesUp) return false;
        // Never through a link, without waiting on a pipe, and only the very
        // file the run's thread has open.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != file_.st_dev ||
            st.st_ino != file_.st_ino || st.st_size != file_.st_size || !ClearNonBlocking(fd) ||
            ::lseek(fd, off_t(from_), SEEK_SET) != off_t(from_)) {
            ::close(fd);
            return false;
        }
        std::FILE* f = ::fdopen(fd, "r");
        if (!f) {
            ::close(fd);
            return false;
        }
        struct Closer {
            std::FILE* f;
            ~Closer() { std::fclose(f); }
        } closer{f};
        auto goOn = [this](uint32_t) { return !Stopped(); };
        LineReader reader(f);
        FieldList fields;
        uint32_t count = 0;
        while (char* line = reader.Next()) {
            if (count % DBCreateIndex::MergePumpLines == 0 && Stopped()) return false;
            const IndexFields read = ReadFields(line, fields);
            part.Add(read.xref, std::strlen(read.xref), count++, read.alternate);
            if (count % SortBlockLines == 0 && !part.SortPending(goOn)) return false;
        }
        return !std::ferror(f) && part.SortPending(goOn);
    }

    const std::string path_;
    const struct stat file_;
    const uint64_t from_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::unique_ptr<OrderedIndex> result_;
    std::thread thread_;
};

// ---------------------------------------------------------------------------

const char* DBCreateIndex::TooFewNamesText() {
    return "Error: the GEDCOM file holds fewer than two names to index.   \n"
           "A database needs at least two: two people, or one person with two names.\n";
}

bool DBCreateIndex::Run(IndexHandOver* handOver) {
    if (!CreateIndex(handOver)) return false;
    if (Counters.IndexEntries < 2) {
        ctx_.FatalFlag = 1;
        ctx_.view().ShowMessage(TooFewNamesText(), "DBCreateIndex::Run", MessageIcon::Error);
        AddLogEntry(TooFewNamesText());
        return false;
    }
    return ShowIndexSort();
}

bool DBCreateIndex::ShowIndexSort() {
    // What the index sort showed: the index is already in order.
    const uint32_t lines = Counters.IndexEntries;
    SetStageText(ctx_, "Sorting Index");
    SetProgressRange(ctx_, lines / SortStepLines + 1);
    AddLogEntry("\nSorting file: " + TempFilePath(ctx_, TmpIndex) + "\n");
    for (uint32_t read = 0; read < lines; read += SortStepLines)
        if (!StepProgress(ctx_, 1)) return false;
    ctx_.view().RepaintProgress();
    AddLogEntry("Total Lines Read: = " + std::to_string(lines) + "\n");
    return true;
}

bool DBCreateIndex::Look(uint32_t lines) {
    longestStretch_ = std::max(longestStretch_, lines);
    PumpMessages(ctx_);
    if (!ctx_.CancelFlag) return true;
    StepProgress(ctx_, 1);
    return false;
}

std::unique_ptr<DBCreateIndex::SecondPart> DBCreateIndex::StartSecondPart(std::FILE* in, uint64_t& split) {
    split = 0;
    struct stat st {};
    if (!UseSecondThread || ::fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_size) < SecondThreadMinBytes)
        return nullptr;
    // The second part begins after the first newline from the middle on.
    const uint64_t middle = uint64_t(st.st_size) / 2;
    char window[2 * PassLineSize];
    const ssize_t got = ::pread(fileno(in), window, sizeof window, off_t(middle));
    if (got <= 0) return nullptr;
    const void* newline = std::memchr(window, '\n', std::size_t(got));
    if (!newline) return nullptr;
    split = middle + uint64_t(static_cast<const char*>(newline) - window) + 1;
    if (split >= uint64_t(st.st_size)) {
        split = 0;
        return nullptr;
    }
    try {
        return std::make_unique<SecondPart>(TempFilePath(ctx_, TmpIndividuals), st, split);
    } catch (const std::exception&) {
        // No thread (or no memory for one): this thread reads it all.
        split = 0;
        return nullptr;
    }
}

void DBCreateIndex::ReportNoMemory() {
    ctx_.view().ShowMessage(SortRoutines::NoMemoryText(), "SortRoutines", MessageIcon::Error);
    AddLogEntry(SortRoutines::NoMemoryText());
}

bool DBCreateIndex::CreateIndex(IndexHandOver* handOver) {
    longestStretch_ = 0;
    linesFromSecond_ = 0;
    if (handOver) handOver->Release();
    SetProgressRange(ctx_, Counters.Individuals / 100 + 1);
    std::FILE* in = OpenTempFile(ctx_, TmpIndividuals, "r", Caption);
    if (!in) return FinishStep(ctx_, true);
    // Handed over, the index is no file: nothing to open or write.
    std::FILE* index = nullptr;
    if (!handOver) {
        index = OpenTempFile(ctx_, TmpIndex, "w", Caption);
        if (!index) {
            CloseTempFile(TmpIndividuals);
            return FinishStep(ctx_, true);
        }
    }
    const std::string indexPath = TempFilePath(ctx_, TmpIndex);

    Counters.IndexEntries = 0;
    bool error = false;
    uint64_t split = 0;
    std::unique_ptr<SecondPart> second = StartSecondPart(in, split);
    auto look = [this](uint32_t lines) { return Look(lines); };
    OrderedIndex ordered;
    LineReader reader(in);
    FieldList fields;
    try {
        while (char* line = reader.Next()) {
            if (!ProgressTick(ctx_)) break;
            const IndexFields read = ReadFields(line, fields);
            ordered.Add(read.xref, std::strlen(read.xref), Counters.IndexEntries, read.alternate);
            ++Counters.IndexEntries;
            if (!second || reader.Position() != split) continue;
            // The second thread's part begins here: this part is sorted
            // meanwhile, then that one is taken, its lines ticked as if read
            // here.
            std::unique_ptr<OrderedIndex> part;
            if (!ordered.SortPending(look) || !second->Wait(ctx_, part)) break;
            second.reset();
            if (!part) continue;   // given up: this thread reads on
            const uint32_t base = Counters.IndexEntries;
            std::size_t ticked = 0;
            while (ticked < part->Size() && ProgressTick(ctx_)) {
                ++ticked;
                ++Counters.IndexEntries;
            }
            if (ticked == part->Size()) {
                ordered.Append(*part, base);
                linesFromSecond_ = uint32_t(ticked);
            }
            break;
        }
    } catch (const std::bad_alloc&) {
        // No room for the index in memory: it cannot be put in order.
        ReportNoMemory();
        error = true;
    }
    second.reset();
    if (!error && !ctx_.CancelFlag && std::ferror(in)) {
        ReportFileError(Caption, TempFilePath(ctx_, TmpIndividuals), FileErrorKind::Access);
        error = true;
    }
    CloseTempFile(TmpIndividuals);
    if (!error && !ctx_.CancelFlag) {
        try {
            const bool done = handOver ? HandOver(ordered, *handOver) : WriteOrdered(ordered, index, indexPath);
            error = !done && !ctx_.CancelFlag;
        } catch (const std::bad_alloc&) {
            if (handOver) handOver->Release();
            ReportNoMemory();
            error = true;
        }
    }
    if (!handOver && !CloseTempFile(TmpIndex) && !error && !ctx_.CancelFlag) {
        ReportFileError(Caption, indexPath, FileErrorKind::Writing);
        error = true;
    }
    return FinishStep(ctx_, error);
}

template <class Take>
bool DBCreateIndex::Merge(OrderedIndex& index, Take take) {
    using Line = OrderedIndex::Line;
    // The blocks not sorted yet, the window looked at after each; the blocks
    // are then merged as the lines are taken.
    if (!index.SortPending([this](uint32_t lines) { return Look(lines); })) return false;
    const std::vector<Line>& lines = index.Lines();
    const std::vector<std::size_t>& blocks = index.Blocks();
    std::vector<std::size_t> next(blocks), end(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) end[b] = b + 1 < blocks.size() ? blocks[b + 1] : lines.size();
    // A heap of the blocks by their next line, the first line on top; each
    // entry holds its line's first eight bytes, which settle most
    // comparisons.
    struct Head {
        uint64_t head;
        uint32_t block;
    };
    std::vector<Head> heap;
    for (uint32_t b = 0; b < blocks.size(); ++b) heap.push_back({lines[next[b]].head, b});
    auto first = [&](const Head& a, const Head& b) {
        if (a.head != b.head) return a.head < b.head;
        return index.Before(lines[next[a.block]], lines[next[b.block]]);
    };
    auto siftDown = [&](std::size_t at) {
        const Head moving = heap[at];
        for (std::size_t child; (child = 2 * at + 1) < heap.size(); at = child) {
            if (child + 1 < heap.size() && first(heap[child + 1], heap[child])) ++child;
            if (!first(heap[child], moving)) break;
            heap[at] = heap[child];
        }
        heap[at] = moving;
    };
    for (std::size_t i = heap.size() / 2; i-- > 0;) siftDown(i);

    uint32_t taken = 0;
    while (!heap.empty()) {
        const uint32_t b = heap.front().block;
        if (!take(lines[next[b]])) return false;
        if (++next[b] < end[b]) {
            heap.front().head = lines[next[b]].head;
        } else {
            heap.front() = heap.back();
            heap.pop_back();
        }
        if (!heap.empty()) siftDown(0);
        if (++taken == MergePumpLines) {
            if (!Look(taken)) return false;
            taken = 0;
        }
    }
    longestStretch_ = std::max(longestStretch_, taken);
    return true;
}

bool DBCreateIndex::HandOver(OrderedIndex& index, IndexHandOver& handOver) {
    if (HandOverFindsNoMemory) throw std::bad_alloc();
    std::vector<IndexHandOver::Line> lines;
    lines.reserve(index.Size());
    if (!Merge(index, [&lines](const OrderedIndex::Line& l) {
            lines.push_back({l.text, l.entry, l.length, l.alternate});
            return true;
        }))
        return false;
    // The sorted blocks' memory goes back before the lookup array is made.
    handOver.Text = index.TakeText();
    handOver.Lines = std::move(lines);
    return true;
}

bool DBCreateIndex::WriteOrdered(OrderedIndex& index, std::FILE* out, const std::string& path) {
    using Line = OrderedIndex::Line;
    // The index line: the identifier, the entry number and the flag. The
    // lines are gathered into blocks of the stream buffer's size; the stream
    // belongs to this pass alone: no stream locking.
    static_assert(int(IndexColumn::XRef) == 1 && int(IndexColumn::Entry) == 2 &&
                  int(IndexColumn::AltNameFlag) == 3 && ColumnCount<IndexColumn> == 3);
    constexpr std::size_t BufferSize = std::size_t(1) << 16, LineRoom = PassLineSize + 16;
    static_assert(BufferSize > LineRoom);
    std::unique_ptr<char[]> buffer(new char[BufferSize]);
    std::size_t used = 0;
    auto flush = [&] {
        const bool ok = fwrite_unlocked(buffer.get(), 1, used, out) == used;
        used = 0;
        if (!ok) ReportFileError(Caption, path, FileErrorKind::Writing);
        return ok;
    };
    const bool merged = Merge(index, [&](const Line& l) {
        if (BufferSize - used < LineRoom && !flush()) return false;
        char* text = buffer.get() + used;
        std::memcpy(text, index.Text(l), l.length);
        std::size_t n = l.length;
        text[n++] = '\t';
        n += std::size_t(NumberText(unsigned(l.entry), text + n));
        text[n++] = '\t';
        text[n++] = l.alternate ? '1' : '0';
        text[n++] = '\n';
        used += n;
        return true;
    });
    return merged && (used == 0 || flush());
}
