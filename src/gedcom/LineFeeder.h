#pragma once
// The read-ahead thread of the GEDCOM input: it reads the lines of a
// GedcomFile (with the file's own line reading, from the position the file
// is at when it starts) into blocks, splits every line into its words (and
// writes its tag and value behind it as texts of their own), and hands the
// blocks to the run's thread a few at a time. Given a decoder, it also
// decodes every value that needs it where it writes it behind the line (its
// tabs made spaces, then its character set), so that the run's thread takes
// the value as it lies, and writes the date field of every DATE line behind
// its value (DateField); the line's own text stays as read.
//
// The run's thread takes the lines in order (Take), asks for the position of
// the next one (Position) and returns to an earlier position that is still
// kept (Return). Blocks behind the next line are given back to the thread,
// except those from the last position asked for (Mark) on, which a
// look-ahead returns to; a look-ahead that would keep more than KeptBlocks
// blocks is told so (TooFar), and the file reads the rest itself.
//
// The thread writes nothing but its blocks and the file's reading state; it
// stops at the end of the file or after a read error (the last block says
// which) and when told to, between two lines.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gedcom/DateValues.h"
#include "gedcom/LineSplit.h"

class CharsetDecoder;
class GedcomFile;

class alignas(64) LineFeeder {
public:
    // The sizes of the blocks and how many the thread and the look-aheads
    // may hold; tests make them small.
    struct Limits {
        size_t blockBytes = size_t(1) << 17;   // at least LineRoom
        size_t blockLines = 2048;
        // Read and not yet reached: enough that the run's thread need not
        // wait while the thread waits for a processor on a busy machine.
        size_t blocksAhead = 16;
        size_t keptBlocks = 16;                // from a look-ahead's position on, for its return
    };
    static Limits Sizes;
    // The most a line takes in a block: its text and zero byte, its tag and
    // value with theirs, room behind them to read whole words, and a date
    // field.
    static constexpr size_t LineRoom = 2 * (4096 + 8) + sizeof(DateField);
    // The read-ahead threads running now, for the tests.
    static int RunningThreads();

    explicit LineFeeder(GedcomFile& file);
    ~LineFeeder();
    LineFeeder(const LineFeeder&) = delete;
    LineFeeder& operator=(const LineFeeder&) = delete;

    // Starts the thread at the file's present position, with nothing kept;
    // with a decoder, the thread's alone until Stop, the values are decoded
    // and the date fields written.
    void Start(CharsetDecoder* values = nullptr);
    // Stops and joins the thread and drops the blocks; returns the position
    // of the line Take would have given next.
    int64_t Stop();

    // One line of a block.
    struct Entry {
        int64_t position = 0;     // GetPos before the line
        // Where its text (length bytes and a zero byte) starts in the block;
        // the tag and the value of a line of the shape Line follow it.
        uint32_t at = 0;
        uint16_t length = 0;
        uint16_t textLength = 0;  // the bytes before the first zero byte
        LineSplit split;
    };
    // The next line when it lies in the block at hand (its text starts at
    // BlockText() + at), else nullptr: Take then.
    const Entry* NextInBlock() { return next_ != blockEnd_ ? next_++ : nullptr; }
    const char* BlockText() const { return text_; }

    enum class Taken { Line, End, Failed, TooFar };
    // The next line, waiting for the thread when it has not read it yet.
    // End and Failed: the file's end or a read error came after the last
    // line (and every later Take says so again). TooFar: the line lies
    // beyond what a look-ahead may keep.
    Taken Take(const Entry*& line);
    // The position of the line Take gives next (GedcomFile::GetPos).
    int64_t Position() const;
    // A look-ahead returns to the present position: the lines from here on
    // are kept until Return.
    void Mark();
    // Back to an earlier position of a kept line; false when it is not kept.
    bool Return(int64_t position);

    // The block of the line given last is kept as it is, even once given
    // back or after Stop and Start, until Unpin gives it back.
    void Pin() { pinned_ = block_ < kept_.size() ? kept_[block_].get() : nullptr; }
    void Unpin();

    // Lines the thread read since Start, and the most it ever held read
    // and not yet handed out (valid after Stop).
    uint64_t LinesRead() const { return linesRead_; }

private:
    struct Block {
        std::unique_ptr<char[]> text;
        size_t capacity = 0;
        size_t used = 0;
        std::vector<Entry> entries;
        int64_t endPosition = 0;  // GetPos after the last line
        Taken end = Taken::Line;  // End or Failed: the reading stopped after the last line
        uint64_t serial = 0;      // blocks read before this one since Start
    };

    void Work();
    // Reads lines into the block until it is full, the file ends or the
    // thread is told to stop.
    void Fill(Block& block);
    // Gives the blocks behind the next line back, but for those a mark keeps.
    void Release();
    // The next line is line `entry` of kept block `block`.
    void Place(size_t block, size_t entry);
    void Recycle(std::unique_ptr<Block> block);
    // Recycle, but for the pinned block, which is held.
    void GiveBack(std::unique_ptr<Block> block);

    GedcomFile& file_;
    std::thread thread_;
    bool running_ = false;
    Limits limits_;              // Sizes as they were at Start

    // Shared with the thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Block>> ready_;    // read, not yet taken
    std::vector<std::unique_ptr<Block>> spare_;   // to be filled again
    std::atomic<bool> stop_{false};

    // The thread's own, in a cache line of its own.
    alignas(64) uint64_t serial_ = 0;
    uint64_t linesRead_ = 0;
    CharsetDecoder* values_ = nullptr;  // set by Start
    std::unique_ptr<DateWords> dateWords_;

    // The run's thread's own: the blocks taken, and the next line in them.
    alignas(64) std::deque<std::unique_ptr<Block>> kept_;
    size_t block_ = 0;           // index into kept_
    const Entry* next_ = nullptr;       // in kept_[block_]->entries
    const Entry* blockEnd_ = nullptr;
    const char* text_ = nullptr;        // kept_[block_]->text
    int64_t startPosition_ = 0;  // the position at Start, while nothing is taken
    bool marked_ = false;
    uint64_t markSerial_ = 0;    // the block a look-ahead returns to
    const Block* pinned_ = nullptr;
    std::unique_ptr<Block> held_;       // the pinned block, once given back
};
