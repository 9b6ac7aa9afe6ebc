#include "pdb/MakePDB.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <new>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "pdb/PdbHeader.h"
#include "run/FileLayouts.h"
#include "run/Helpers.h"
#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {

namespace Layout = DatabaseLayout;

// The presence-mask bits of the entry columns that hold these columns of a
// section's intermediate file (bit k - 1 for entry column k).
template <ColumnLayout E>
constexpr uint16_t Mask(std::initializer_list<E> columns) {
    unsigned mask = 0;
    for (E column : columns) mask |= 1u << (EntryColumn(column) - 1);
    return uint16_t(mask);
}

// Columns of free text per section. When 40 entries of a section would not
// fit into one record, only these are shortened; numbers, ids and reference
// lists are never cut.
constexpr uint16_t TextColumns[NotesSection] = {
    Mask({IndiColumn::Surname, IndiColumn::GivenNames, IndiColumn::NameSuffix, IndiColumn::Refn}),
    Mask({EventColumn::Description, EventColumn::Date, EventColumn::Place, EventColumn::Address, EventColumn::Age,
          EventColumn::Agency, EventColumn::Cause, EventColumn::HusbandAge, EventColumn::WifeAge, EventColumn::Status,
          EventColumn::Temple}),
    Mask({CitationColumn::Page, CitationColumn::EventType, CitationColumn::Role, CitationColumn::Quality,
          CitationColumn::EntryDate, CitationColumn::Text}),
    Mask({RepoCitationColumn::CallNumber, RepoCitationColumn::Media}),
    // families: numbers and references only
    Mask<FamColumn>({}),
    Mask({ChildColumn::Pedigree}),
    Mask({SourceColumn::Events, SourceColumn::Date, SourceColumn::Place, SourceColumn::Agency, SourceColumn::Author,
          SourceColumn::Title, SourceColumn::Text, SourceColumn::Publication, SourceColumn::Number}),
    Mask({RepoColumn::Name, RepoColumn::Address}),
};

struct Columns {
    const char* start[Layout::MaxColumns];
    size_t length[Layout::MaxColumns];
    int count = 0;
};

// The tabs among the bytes [p, p + n), n at most 16, as bits 0 to n - 1:
// sixteen at a time where the line holds sixteen more bytes, or sixteen
// before p + n (from the line's start `line` on).
inline uint32_t TabBits(const char* p, size_t n, const char* line) {
    uint32_t bits = 0;
    size_t i = 0;
#ifdef __SSE2__
    const __m128i tabs = _mm_set1_epi8('\t');
    if (n == 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tabs)));
    }
    if (size_t(p - line) + n >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tabs))) >> (16 - n);
    }
    if (n >= 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        bits = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tabs))) & 0xFFu;
        i = 8;
    }
#endif
    for (; i < n; ++i) bits |= uint32_t(p[i] == '\t') << i;
    return bits;
}

// Splits a line of `length` characters into at most 16 tab-separated
// columns: columns are taken until one begins with the newline (or the line
// ends); the rest of a line with more columns is dropped. The tabs are found
// sixteen bytes at a time (most columns are short, some are long texts; a
// search call per column costs more than the scan).
Columns SplitLine(const char* line, size_t length) {
    Columns c;
    const char* end = line + length;
    if (end > line && end[-1] == '\n') --end;
    const char* column = line;
    for (const char* p = line; p < end; p += 16) {
        const size_t n = std::min<size_t>(16, size_t(end - p));
        for (uint32_t tabs = TabBits(p, n, line); tabs != 0; tabs &= tabs - 1) {
            const char* tab = p + __builtin_ctz(tabs);
            c.start[c.count] = column;
            c.length[c.count] = size_t(tab - column);
            column = tab + 1;
            if (++c.count == Layout::MaxColumns) return c;
        }
    }
    // The last column, unless the line ends with its tab (or is empty).
    if (column < end) {
        c.start[c.count] = column;
        c.length[c.count] = size_t(end - column);
        ++c.count;
    }
    return c;
}

Columns SplitLine(const char* line) { return SplitLine(line, std::strlen(line)); }

uint32_t Number(const char* text, size_t length) {
    std::string digits(text, length);
    return uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
}

// Pads the entry of `at` bytes to an even length and writes its length and
// presence mask into its header; returns the padded length.
size_t FinishEntry(uint8_t* out, size_t at, unsigned mask) {
    if (at % 2) out[at++] = uint8_t(Layout::PadByte);
    out[0] = uint8_t(at >> 8);
    out[1] = uint8_t(at);
    out[2] = uint8_t(mask >> 8);
    out[3] = uint8_t(mask);
    return at;
}

// One entry: length, presence mask, the non-empty columns each with a zero
// byte, and a 'U' when that leaves the entry at an odd length. Text columns
// (the bits of textColumns) longer than textCap are cut to textCap; in the
// notes section carriage returns in the note text become line feeds.
size_t PackEntry(uint8_t* out, const Columns& c, int section, uint16_t textColumns, size_t textCap) {
    size_t at = Layout::EntryHeaderSize;
    uint16_t mask = 0;
    for (int k = 0; k < c.count; ++k) {
        size_t n = c.length[k];
        if (n == 0) continue;
        if ((textColumns >> k) & 1u) n = std::min(n, textCap);
        mask = uint16_t(mask | (1u << k));
        uint8_t* to = out + at;
        std::memcpy(to, c.start[k], n);
        if (section == NotesSection && k == EntryColumn(NoteColumn::Text) - 1) {
            uint8_t* end = to + n;
            while ((to = static_cast<uint8_t*>(std::memchr(to, '\r', size_t(end - to)))) != nullptr) *to++ = '\n';
        }
        at += n;
        out[at++] = 0;
    }
    return FinishEntry(out, at, mask);
}

// PackEntry(out, SplitLine(line, length), section, 0, 0) in one pass over
// the line: each non-empty column of the first 16 goes straight from the
// line into the entry.
size_t PackLine(uint8_t* out, const char* line, size_t length, int section) {
    const char* const lineEnd = line + length;
    const char* end = lineEnd;
    if (end > line && end[-1] == '\n') --end;
    // The note text's column index, or none outside the notes section.
    const int crColumn = section == NotesSection ? EntryColumn(NoteColumn::Text) - 1 : -1;
    uint8_t* to = out + Layout::EntryHeaderSize;
    unsigned mask = 0;
    int k = 0;
    auto put = [&](const char* from, size_t n) {
        if (n == 0) return;
        mask |= 1u << k;
        uint8_t* const text = to;
#ifdef __SSE2__
        if (n <= 16 && size_t(lineEnd - from) >= 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        else
#endif
            std::memcpy(to, from, n);
        to[n] = 0;
        to += n + 1;
        if (k == crColumn) {
            uint8_t* cr = text;
            while ((cr = static_cast<uint8_t*>(std::memchr(cr, '\r', n - size_t(cr - text)))) != nullptr) *cr++ = '\n';
        }
    };
    const char* column = line;
    for (const char* p = line; p < end; p += 16) {
        const size_t n = std::min<size_t>(16, size_t(end - p));
        for (uint32_t tabs = TabBits(p, n, line); tabs != 0; tabs &= tabs - 1) {
            const char* tab = p + __builtin_ctz(tabs);
            put(column, size_t(tab - column));
            column = tab + 1;
            if (++k == Layout::MaxColumns) goto packed;
        }
    }
    // The last column, unless the line ends with its tab (or is empty).
    if (column < end) put(column, size_t(end - column));
packed:
    return FinishEntry(out, size_t(to - out), mask);
}

// The columns of a packed entry (which holds no zero byte inside a column).
Columns EntryColumns(const uint8_t* entry) {
    Columns c;
    uint16_t mask = uint16_t(entry[2] << 8 | entry[3]);
    const char* p = reinterpret_cast<const char*>(entry + Layout::EntryHeaderSize);
    for (int k = 0; k < Layout::MaxColumns; ++k) {
        c.start[k] = p;
        c.length[k] = 0;
        if (!((mask >> k) & 1u)) continue;
        c.length[k] = std::strlen(p);
        p += c.length[k] + 1;
        c.count = k + 1;
    }
    return c;
}

}  // namespace

// Starts the writeback of a file's pages on a thread of its own, up to where
// the writer asks, so that the writer never waits for the disk's queue. It
// calls nothing but sync_file_range on the descriptor; a range asked for
// while one is under way is started after it. Stopping does not wait for the
// ranges still asked for: the file's sync takes them.
class BackgroundWriteback {
public:
    BackgroundWriteback(int fd, uint64_t from) : fd_(fd), started_(from), thread_([this] { Work(); }) {}
    ~BackgroundWriteback() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    BackgroundWriteback(const BackgroundWriteback&) = delete;
    BackgroundWriteback& operator=(const BackgroundWriteback&) = delete;

    // The bytes of the file before end are to be written back.
    void Upto(uint64_t end) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted_ = std::max(wanted_, end);
        }
        wake_.notify_one();
    }

private:
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || wanted_ > started_; });
            if (stop_) return;
            const uint64_t from = started_, to = wanted_;
            started_ = to;
            lock.unlock();
            ::sync_file_range(fd_, off_t(from), off_t(to - from), SYNC_FILE_RANGE_WRITE);
            lock.lock();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t started_;
    uint64_t wanted_ = 0;
    bool stop_ = false;
    std::thread thread_;   // last: it starts once the rest is made
};

// Packs the combined stream on a thread of its own. The caller's thread
// copies each line into a block (its length, then its characters; PartEnd
// for the end of a part) and hands full blocks over; this thread packs their
// lines in order (MakePDB::Pack, PackPartEnd) and gives the emptied blocks
// back. While two or more full blocks wait for this thread (Behind), the
// caller's thread packs the lines' entries itself (the line's length with
// Packed set, the entry's size, the entry), so that this thread only places
// them into their records: the work shares itself out between the two, by
// how fast each gets on. There are BlockCount blocks: when every one is full
// or being packed, the caller's thread waits for one, looking at the window
// every 20 ms, and gives up when the run is canceled. The thread touches nothing but the writer's packing state, the
// database file and the writeback it asks for; it is joined by Drain's
// caller and by the destructor, on every path.
class MakePDB::PackThread {
public:
    static constexpr size_t BlockBytes = size_t(1) << 16;
    static constexpr size_t BlockCount = 8;
    static constexpr uint32_t PartEnd = UINT32_MAX;
    static constexpr uint32_t Packed = uint32_t(1) << 31;
    static_assert(BlockBytes >= 2 * sizeof(uint32_t) + MaxEntrySize);

    explicit PackThread(MakePDB& owner) : owner_(owner) {
        for (Block& block : blocks_) {
            // Room behind the block for the 16-byte stores of PackLine.
            block.bytes.reset(new char[BlockBytes + RecordBufferSlack]);
            empty_.push_back(&block);
        }
        current_ = empty_.back();
        empty_.pop_back();
        thread_ = std::thread([this] { Work(); });
    }
    ~PackThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    PackThread(const PackThread&) = delete;
    PackThread& operator=(const PackThread&) = delete;

    // Whether more than one full block waits for the thread.
    bool Behind() const { return waiting_.load(std::memory_order_relaxed) > 1; }

    // Room for `need` bytes (at most BlockBytes) at the end of the block
    // being filled, which is handed over first when they do not fit; nullptr
    // when the run was canceled while waiting for a block. Commit(n) keeps
    // n of them.
    char* Reserve(size_t need, RunContext& run) {
        if (!current_ || (current_->used + need > BlockBytes && !Send(run))) return nullptr;
        return current_->bytes.get() + current_->used;
    }
    void Commit(size_t used) { current_->used += used; }

    // Hands over the last block and waits until every line is packed. False
    // when the run was canceled meanwhile.
    bool Drain(RunContext& run) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (current_ && current_->used > 0) Hand(current_);
        current_ = nullptr;
        closed_ = true;
        changed_.notify_all();
        return WaitPumping(lock, changed_, run, [this] { return finished_; });
    }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t used = 0;
    };

    // With the lock held.
    void Hand(Block* block) {
        full_.push_back(block);
        waiting_.store(int(full_.size()), std::memory_order_relaxed);
    }

    // Hands the block being filled over and takes an empty one.
    bool Send(RunContext& run) {
        std::unique_lock<std::mutex> lock(mutex_);
        Hand(current_);
        current_ = nullptr;
        changed_.notify_all();
        if (!WaitPumping(lock, changed_, run, [this] { return !empty_.empty(); })) return false;
        current_ = empty_.back();
        empty_.pop_back();
        current_->used = 0;
        return true;
    }

    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || closed_ || !full_.empty(); });
            if (stop_ || full_.empty()) break;
            Block* block = full_.front();
            full_.pop_front();
            waiting_.store(int(full_.size()), std::memory_order_relaxed);
            lock.unlock();
            if (BeforePackingBlock) BeforePackingBlock();
            Unpack(*block);
            lock.lock();
            block->used = 0;
            empty_.push_back(block);
            changed_.notify_all();
        }
        finished_ = true;
        changed_.notify_all();
    }

    void Unpack(const Block& block) {
        const char* p = block.bytes.get();
        for (size_t at = 0; at < block.used;) {
            uint32_t head;
            std::memcpy(&head, p + at, sizeof head);
            at += sizeof head;
            if (head == PartEnd) {
                owner_.PackPartEnd();
            } else if (head & Packed) {
                uint32_t size;
                std::memcpy(&size, p + at, sizeof size);
                at += sizeof size;
                owner_.Pack(nullptr, head & ~Packed, reinterpret_cast<const uint8_t*>(p + at), size);
                at += size;
            } else {
                owner_.Pack(p + at, head);
                at += head;
            }
        }
    }

    MakePDB& owner_;
    Block blocks_[BlockCount];
    Block* current_ = nullptr;   // the caller's thread's block being filled
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Block*> empty_;
    std::deque<Block*> full_;
    std::atomic<int> waiting_{0};   // full_.size(), for Behind
    bool closed_ = false;     // no more blocks come
    bool stop_ = false;       // end now, dropping what waits
    bool finished_ = false;   // the thread has ended its work
    std::thread thread_;      // last: it starts once the rest is made
};

bool MakePDB::UsePackThread = true;
std::function<void()> MakePDB::BeforePackingBlock;

MakePDB::MakePDB(RunContext& ctx) : run_(ctx) {}

void MakePDB::StopWriteback() { writeback_.reset(); }

MakePDB::~MakePDB() {
    packer_.reset();
    StopWriteback();
    if (database_) CloseStream(database_);
    // A database that was not finished is never left for the install stage.
    if (databaseOpened_ && !completed_) std::remove(databasePath_.c_str());
}

bool MakePDB::Fail() {
    if (!run_.CancelFlag) run_.FatalFlag = 1;
    return false;
}

void MakePDB::Start(uint32_t countedRecords) {
    // The stream's name in the messages about its parts.
    combinedPath_ = run_.ProgramDir + "_tmp-Cb.dat";
    databasePath_ = run_.ProgramDir + DatabaseFileName(run_.Options.DatabaseName);
    recordCountBeforePacking = countedRecords;
    // Read as well as written: records that come out other than counted
    // are moved within the file.
    database_ = CreateRunFile(databasePath_, "w+b", KeptFileMode);
    if (!database_) {
        const std::string path = databasePath_;
        Hold([path] { FatalFileError(" MakePDB::InitFiles", path, FileErrorKind::Opening); });
        return Failed();
    }
    databaseOpened_ = true;
    // A large stream buffer, so that the database is written in few system
    // calls.
    GiveStreamBuffer(database_, MoveBlockSize);
    outBlock_.reset(new (std::nothrow) uint8_t[OutBlockSize + RecordBufferCapacity + RecordBufferSlack]);
    if (!outBlock_) return Failed();
    recordBuffer_ = outBlock_.get();
    try {
        recordLengths_.reserve(1024);
    } catch (const std::bad_alloc&) {
        return Failed();
    }
    if (fseeko(database_, off_t(Layout::RecordsOffsetFor(recordCountBeforePacking)), SEEK_SET) != 0) return Failed();
    if (EarlyWriteback) {
        try {
            writeback_ = std::make_unique<BackgroundWriteback>(fileno(database_),
                                                               Layout::RecordsOffsetFor(recordCountBeforePacking));
        } catch (const std::exception&) {
            // No thread: the sync at the install does all of it.
        }
    }
    if (UsePackThread) {
        try {
            packer_ = std::make_unique<PackThread>(*this);
        } catch (const std::exception&) {
            // No thread: the lines are packed as they come.
        }
    }
}

void MakePDB::ReadDBInfo(char* line) {
    Columns c = SplitLine(line);
    auto column = [&](GeneralColumn name, size_t& length) -> const char* {
        const int k = EntryColumn(name);
        if (k > c.count) {
            length = 0;
            return "";
        }
        length = c.length[k - 1];
        return c.start[k - 1];
    };
    size_t n;
    const char* text = column(GeneralColumn::HeaderDate, n);
    CopyCut(DBInfo.headerDate, std::string_view(text, n), sizeof DBInfo.headerDate);
    text = column(GeneralColumn::FormatVersion, n);
    DBInfo.formatVersion = uint16_t(Number(text, n));
    text = column(GeneralColumn::SourceFileName, n);
    CopyCut(DBInfo.sourceName, std::string_view(text, n), sizeof DBInfo.sourceName);
    text = column(GeneralColumn::ConversionDate, n);
    CopyCut(DBInfo.conversionDate, std::string_view(text, n), sizeof DBInfo.conversionDate);
    text = column(GeneralColumn::IndividualCount, n);
    DBInfo.individualCount = uint16_t(Number(text, n));
}

bool MakePDB::ProgressStep() {
    StepProgress(run_, 1);
    if (run_.CancelFlag) {
        canceled_ = true;
        return false;
    }
    ++StepCounter;
    return true;
}

const char* MakePDB::TooMuchDataText() {
    return "Error: the GEDCOM file holds too much data for one Palm database:   \n"
           "it would need more than 65535 records.  Exclude notes, sources or\n"
           "repositories, or split the GEDCOM file, and try again.\n";
}

namespace {
// The records of sections 0 to 7 from the run's counters, 40 lines to a
// record, the individuals' section of `individualLines` lines.
uint64_t SectionRecords(const RunContext& ctx, uint64_t individualLines) {
    const ConversionOptions& o = ctx.Options;
    const uint64_t sources = o.ExcludeSources ? 0 : Counters.Sources;
    const uint64_t repositories = o.ExcludeSources || o.ExcludeRepositories ? 0 : Counters.Repositories;
    const uint64_t lines[8] = {individualLines,        Counters.Events,   Counters.Citations,
                               Counters.RepoCitations, Counters.Families, Counters.ChildLinks,
                               sources,                repositories};
    uint64_t records = 0;
    for (uint64_t n : lines) records += (n + Layout::EntriesPerRecord - 1) / Layout::EntriesPerRecord;
    return records;
}
}  // namespace

uint64_t MakePDB::MinimumRecordCount(const RunContext& ctx) {
    return SectionRecords(ctx, Counters.Individuals) +
           (uint64_t(Counters.Notes) + MaxNotesPerRecord - 1) / MaxNotesPerRecord;
}

uint32_t MakePDB::ExpectedRecordCount(const RunContext& ctx, uint32_t notesRecords) {
    const uint64_t records = SectionRecords(ctx, Counters.IndexEntries) + notesRecords;
    return uint32_t(std::min<uint64_t>(records, uint64_t(MaxRecords) + 1));
}

void MakePDB::TooManyRecords() {
    run_.view().ShowMessage(TooMuchDataText(), "MakePDB::WriteRecords", MessageIcon::Error);
    AddLogEntry(TooMuchDataText());
}

void MakePDB::PartsMismatch() {
    // A general part of other than one line would move every later section
    // onto records that are not its own.
    std::string text = "Error: the combined database file " + combinedPath_ +
                       " does not hold the parts that were written to it.   \n";
    run_.view().ShowMessage(text, "MakePDB::WriteRecords", MessageIcon::Error);
    AddLogEntry(text);
}

namespace {
// The bytes PackEntry makes of the columns, uncut.
size_t EntrySize(const Columns& c) {
    size_t at = Layout::EntryHeaderSize;
    for (int k = 0; k < c.count; ++k)
        if (c.length[k] > 0) at += c.length[k] + 1;
    return at + at % 2;
}
}  // namespace

bool NotesRecordCounter::Line(const char* text, size_t length) {
    if (run_ && ++sincePump_ == PumpLines) {
        sincePump_ = 0;
        PumpMessages(*run_);
        if (run_->CancelFlag) return false;
    }
    if (entries_ > 0 && used_ + length > Layout::NotesRecordFill) {
        ++records_;
        used_ = 0;
        entries_ = 0;
    }
    used_ += EntrySize(SplitLine(text, length));
    ++entries_;
    return true;
}

bool NotesRecordCounter::EndPart() { return true; }

bool MakePDB::MoveRecords() {
    const uint64_t from = Layout::RecordsOffsetFor(recordCountBeforePacking);
    const uint64_t to = Layout::RecordsOffsetFor(RecordCount);
    if (from == to) return true;
    if (std::fflush(database_) != 0) return false;
    moveBuffer_.reset(new (std::nothrow) char[MoveBlockSize]);
    if (!moveBuffer_) return false;
    // Moved up from the end, down from the start: no byte is written over
    // before it has been read.
    char* block = moveBuffer_.get();
    for (uint64_t done = 0; done < recordBytes_;) {
        const size_t n = size_t(std::min<uint64_t>(MoveBlockSize, recordBytes_ - done));
        const uint64_t at = to > from ? recordBytes_ - done - n : done;
        if (fseeko(database_, off_t(from + at), SEEK_SET) != 0 || std::fread(block, 1, n, database_) != n ||
            fseeko(database_, off_t(to + at), SEEK_SET) != 0 || std::fwrite(block, 1, n, database_) != n)
            return false;
        done += n;
    }
    if (std::fflush(database_) != 0) return false;
    return to > from || ::ftruncate(fileno(database_), off_t(to + recordBytes_)) == 0;
}

bool MakePDB::Line(const char* text, size_t length) {
    // The general part steps no progress.
    if (sentParts_ > 0 && !ProgressTick()) return false;
    if (!packer_) {
        Pack(text, length);
        return true;
    }
    const int section = sentParts_ - 1;
    uint32_t head = uint32_t(length);
    if (section >= 0 && section < DatabaseSectionCount && packer_->Behind()) {
        // The packing thread is behind: the entry is packed here.
        char* at = packer_->Reserve(2 * sizeof head + Layout::EntryHeaderSize + length + 2, run_);
        if (!at) return Canceled();
        const uint32_t size =
            uint32_t(PackLine(reinterpret_cast<uint8_t*>(at + 2 * sizeof head), text, length, section));
        head |= PackThread::Packed;
        std::memcpy(at, &head, sizeof head);
        std::memcpy(at + sizeof head, &size, sizeof size);
        packer_->Commit(2 * sizeof head + size);
        return true;
    }
    char* at = packer_->Reserve(sizeof head + length, run_);
    if (!at) return Canceled();
    std::memcpy(at, &head, sizeof head);
    std::memcpy(at + sizeof head, text, length);
    packer_->Commit(sizeof head + length);
    return true;
}

bool MakePDB::EndPart() {
    if (sentParts_++ > 0 && !ProgressTick()) return false;
    if (!packer_) {
        PackPartEnd();
        return true;
    }
    const uint32_t head = PackThread::PartEnd;
    char* at = packer_->Reserve(sizeof head, run_);
    if (!at) return Canceled();
    std::memcpy(at, &head, sizeof head);
    packer_->Commit(sizeof head);
    return true;
}

bool MakePDB::Canceled() {
    canceled_ = true;
    return false;
}

void MakePDB::Pack(const char* text, size_t length, const uint8_t* entry, size_t entrySize) {
    if (part_ == 0) {
        // The general part is the one general line.
        if (++generalLines_ == 1) {
            std::string general(text, length);
            ReadDBInfo(general.data());
        }
        return;
    }
    if (failed_ || CurrentSection >= DatabaseSectionCount) return;
    if (CurrentSection == NotesSection && entries_ > 0 && used_ + length > Layout::NotesRecordFill && !WriteRecord())
        return;
    if (entries_ == 0) {
        recordSection_ = CurrentSection;
        firstEntry_ = sectionEntries_;
    }
    ++sectionEntries_;
    // Entries of sections 0 to 7 are packed whole here; a record whose 40
    // entries overflow it is packed again with its texts cut.
    if (entry) {
        std::memcpy(recordBuffer_ + used_, entry, entrySize);
        used_ += uint32_t(entrySize);
    } else {
        used_ += uint32_t(PackLine(recordBuffer_ + used_, text, length, CurrentSection));
    }
    ++entries_;
    if (CurrentSection != NotesSection && entries_ == Layout::EntriesPerRecord) WriteRecord();
}

void MakePDB::PackPartEnd() {
    if (part_++ == 0) {
        if (generalLines_ != 1 && !failed_) {
            Hold([this] { PartsMismatch(); });
            Failed();
        }
        return;
    }
    if (failed_ || CurrentSection >= DatabaseSectionCount) return;
    if (entries_ > 0 && !WriteRecord()) return;
    ++CurrentSection;
    sectionEntries_ = 0;
    if (CurrentSection < DatabaseSectionCount) DBInfo.sectionStart[CurrentSection] = uint16_t(RecordCount);
}

bool MakePDB::WriteRecord() {
    uint32_t length = used_;
    const int count = entries_;
    used_ = 0;
    entries_ = 0;
    if (recordSection_ < NotesSection && length > Layout::MaxRecordSize &&
        !RepackGroup(length, recordSection_, count, firstEntry_)) {
        Failed();
        return false;
    }
    if (RecordCount == MaxRecords) {
        // The header counts records in 16 bits.
        Hold([this] { TooManyRecords(); });
        Failed();
        return false;
    }
    ++RecordCount;
    recordLengths_.push_back(uint16_t(length));
    recordBytes_ += length;
    blockUsed_ += length;
    if (blockUsed_ >= OutBlockSize && !FlushRecords()) {
        Failed();
        return false;
    }
    recordBuffer_ = outBlock_.get() + blockUsed_;
    // The block being filled goes with the next step, or with the sync.
    if (writeback_ && flushedBytes_ >= writebackFrom_ + WritebackStep) {
        writebackFrom_ = flushedBytes_;
        writeback_->Upto(Layout::RecordsOffsetFor(recordCountBeforePacking) + writebackFrom_);
    }
    return true;
}

bool MakePDB::FlushRecords() {
    const int fd = fileno(database_);
    const uint8_t* p = outBlock_.get();
    size_t left = blockUsed_;
    uint64_t at = Layout::RecordsOffsetFor(recordCountBeforePacking) + flushedBytes_;
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, left, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
        at += uint64_t(n);
    }
    flushedBytes_ += blockUsed_;
    blockUsed_ = 0;
    recordBuffer_ = outBlock_.get();
    return true;
}

// Packs the entries of a section 0 to 7 record again when together they
// overflow the record: the longest free texts are cut to one common length,
// the largest that lets all of them fit; a record that cannot fit even so
// ends the run. The entries are packed uncut in recordBuffer_, which holds
// length bytes, and are packed again in their place.
bool MakePDB::RepackGroup(uint32_t& length, int section, int count, uint32_t firstEntry) {
    std::vector<uint8_t> uncut(recordBuffer_, recordBuffer_ + length);
    struct Sizes {
        size_t fixed = 0;        // everything but the free texts
        size_t texts[Layout::MaxColumns] = {};
        int textCount = 0;
    };
    Sizes sizes[Layout::EntriesPerRecord];
    Columns columns[Layout::EntriesPerRecord];
    size_t longest = 0;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = uncut.data() + at;
        at += size_t(entry[0] << 8 | entry[1]);
        Columns& c = columns[i];
        c = EntryColumns(entry);
        Sizes& s = sizes[i];
        s.fixed = Layout::EntryHeaderSize;
        for (int k = 0; k < c.count; ++k) {
            if (c.length[k] == 0) continue;
            if ((TextColumns[section] >> k) & 1u) {
                s.texts[s.textCount++] = c.length[k];
                longest = std::max(longest, c.length[k]);
            } else {
                s.fixed += c.length[k];
            }
            s.fixed += 1;
        }
    }
    auto total = [&](size_t cap) {
        size_t sum = 0;
        for (int i = 0; i < count; ++i) {
            size_t n = sizes[i].fixed;
            for (int t = 0; t < sizes[i].textCount; ++t) n += std::min(sizes[i].texts[t], cap);
            sum += n + n % 2;
        }
        return sum;
    };

    if (longest == 0 || total(1) > Layout::MaxRecordSize) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "Error: %s entries %u to %u do not fit into one database record of %u bytes.   \n",
                      Layout::Sections[section].entry, unsigned(firstEntry), unsigned(firstEntry + count - 1),
                      unsigned(Layout::MaxRecordSize));
        const std::string message = text;
        Hold([this, message] {
            run_.view().ShowMessage(message, "MakePDB::PackRecord", MessageIcon::Error);
            AddLogEntry(message);
        });
        return false;
    }
    size_t lo = 1, hi = longest - 1;   // total(lo) fits, total(longest) does not
    while (lo < hi) {
        size_t mid = lo + (hi - lo + 1) / 2;
        if (total(mid) <= Layout::MaxRecordSize)
            lo = mid;
        else
            hi = mid - 1;
    }
    const size_t cap = lo;
    char text[300];
    std::snprintf(text, sizeof text,
                  "Data Warning: long texts of %s entries %u to %u cut to %u characters "
                  "to fit one database record\n",
                  Layout::Sections[section].entry, unsigned(firstEntry), unsigned(firstEntry + count - 1), unsigned(cap));
    const std::string warning = text;
    Hold([warning] { AddLogEntry(warning); });

    uint32_t used = 0;
    for (int i = 0; i < count; ++i)
        used += uint32_t(PackEntry(recordBuffer_ + used, columns[i], section, TextColumns[section], cap));
    length = used;
    return true;
}

void MakePDB::PutBytes(const void* bytes, size_t count) {
    if (count) std::fwrite(bytes, 1, count, database_);
}

namespace {

// A text into its field: cut to the field's size - 1, zero bytes after it.
void PutText(uint8_t* block, Layout::Field field, const char* text) {
    const size_t n = strnlen(text, field.size - 1);
    std::memcpy(block + field.offset, text, n);
    std::memset(block + field.offset + n, 0, field.size - n);
}

}  // namespace

void MakePDB::EncodeAppInfo(uint8_t (&out)[Layout::AppInfo::Size]) const {
    namespace A = Layout::AppInfo;
    Layout::PutNumber(out, A::FormatVersion, DBInfo.formatVersion);
    PutText(out, A::HeaderDate, DBInfo.headerDate);
    PutText(out, A::SourceName, DBInfo.sourceName);
    PutText(out, A::ConversionDate, DBInfo.conversionDate);
    Layout::PutNumber(out, A::IndividualCount, DBInfo.individualCount);
    for (int s = 0; s < DatabaseSectionCount; ++s) Layout::PutNumber(out, A::SectionStartOf(s), DBInfo.sectionStart[s]);
}

bool MakePDB::Finish() {
    if (packer_) {
        // The packing thread packs what it was handed; a cancel meanwhile
        // ends the run here.
        if (!canceled_ && !packer_->Drain(run_)) canceled_ = true;
        packer_.reset();
    }
    // Every record has been written: what is left to write back is the
    // install's sync.
    StopWriteback();
    if (WriteHeader()) return true;
    // A database that was not finished is never left for the install stage.
    if (database_) CloseStream(database_);
    database_ = nullptr;
    if (databaseOpened_) std::remove(databasePath_.c_str());
    databaseOpened_ = false;
    return false;
}

bool MakePDB::WriteHeader() {
    if (canceled_) return false;
    for (const auto& report : held_) report();
    held_.clear();
    // Every part has come, or the stream was cut short by a failure the
    // combining pass has reported.
    if (failed_ || part_ != int(PartCount)) return Fail();
    if (!FlushRecords()) return Fail();
    if (RecordCount != recordCountBeforePacking && !MoveRecords()) return Fail();
    if (std::fseek(database_, 0, SEEK_SET) != 0) return Fail();

    std::time_t now = std::time(nullptr);
    uint32_t n = RecordCount;
    uint32_t palmTime = uint32_t(uint64_t(now) + PalmEpochOffset);

    PdbHeader header;
    header.name = run_.Options.DatabaseName + "-Lore";
    header.creationTime = header.modificationTime = palmTime;
    header.appInfoOffset = Layout::AppInfoOffsetFor(n);
    header.recordCount = uint16_t(n);
    uint8_t headerBytes[PdbHeader::Size];
    header.Encode(headerBytes);
    PutBytes(headerBytes, sizeof headerBytes);
    if (std::ferror(database_)) return Fail();

    std::mt19937 generator(static_cast<uint32_t>(now));
    std::uniform_int_distribution<uint32_t> random(0, 32767);
    uint32_t first = random(generator);
    uint32_t second = random(generator);
    uint32_t baseId = (first % 100) * second;

    // The record list: each record's offset and unique id. The records follow
    // the application info block.
    uint32_t offset = Layout::RecordsOffsetFor(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t item[Layout::RecordEntry::Size] = {};
        Layout::PutNumber(item, Layout::RecordEntry::Offset, offset);
        Layout::PutNumber(item, Layout::RecordEntry::UniqueId, baseId + i);
        PutBytes(item, sizeof item);
        offset += recordLengths_[i];
    }

    const uint8_t padding[Layout::ListPadding] = {};
    PutBytes(padding, sizeof padding);
    uint8_t appInfo[Layout::AppInfo::Size];
    EncodeAppInfo(appInfo);
    PutBytes(appInfo, sizeof appInfo);
    if (std::ferror(database_)) return Fail();

    // The database is complete only once it is safely closed.
    int closed = CloseStream(database_);
    database_ = nullptr;
    if (closed != 0) return Fail();
    completed_ = true;
    return true;
}
