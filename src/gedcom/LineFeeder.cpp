/*
 * Reads GEDCOM lines ahead on a worker thread into blocks of text, each line followed by its split
 * tag and value, decoded when a decoder was given, and for a DATE line followed by its worked-out
 * date field. Work fills blocks while fewer than blocksAhead wait in ready_, reusing blocks from
 * spare_; the run's thread moves them into kept_ through Take, walks their entries and gives
 * finished blocks back. Mark keeps blocks from the current one on, so that Return can go back to
 * any line still held. ready_ and spare_ are shared with the worker under mutex_, and changed_
 * wakes either side; Start must come before Take, and Stop returns where reading stands.
 */
#include "gedcom/LineFeeder.h"

#include <algorithm>
#include <cstring>

#include "gedcom/Charsets.h"
#include "gedcom/GedcomFile.h"
#include "gedcom/LineCursor.h"

LineFeeder::Limits LineFeeder::Sizes;

// Each line needs room for its raw text, for the tag and value copied behind it (each with a
// terminator, within a second line's room), and for one DateField.
static_assert(LineFeeder::LineRoom == 2 * (RawLineSize + LinePadding) + sizeof(DateField));

namespace {
std::atomic<int> runningThreads{0};
}  // namespace

int LineFeeder::RunningThreads() { return runningThreads.load(); }

LineFeeder::LineFeeder(GedcomFile& file) : file_(file) {}

LineFeeder::~LineFeeder() { Stop(); }

void LineFeeder::Start(CharsetDecoder* values) {
    Stop();
    values_ = values;
    if (values_ && !dateWords_) dateWords_ = std::make_unique<DateWords>();
    // The limits are copied at each Start and clamped, so a block always has room for at least one
    // line and the thread always reads at least one block ahead.
    limits_ = Sizes;
    limits_.blockBytes = std::max(limits_.blockBytes, LineRoom);
    limits_.blockLines = std::max<size_t>(limits_.blockLines, 1);
    limits_.blocksAhead = std::max<size_t>(limits_.blocksAhead, 1);
    file_.GetPosDirect(startPosition_);
    block_ = 0;
    next_ = blockEnd_ = nullptr;
    text_ = nullptr;
    marked_ = false;
    serial_ = 0;
    linesRead_ = 0;
    stop_ = false;
    running_ = true;
    ++runningThreads;
    thread_ = std::thread([this] { Work(); });
}

int64_t LineFeeder::Stop() {
    // Taken before the kept blocks are dropped, because Position needs them; it becomes
    // startPosition_, so a later Start or Return resumes at the first line not yet taken.
    const int64_t position = Position();
    if (running_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
        running_ = false;
        --runningThreads;
    }
    // Kept blocks go through GiveBack, so a pinned block is held rather than reused while
    // something may still point into it.
    while (!kept_.empty()) {
        GiveBack(std::move(kept_.front()));
        kept_.pop_front();
    }
    while (!ready_.empty()) {
        Recycle(std::move(ready_.front()));
        ready_.pop_front();
    }
    block_ = 0;
    next_ = blockEnd_ = nullptr;
    text_ = nullptr;
    startPosition_ = position;
    marked_ = false;
    return position;
}

void LineFeeder::Recycle(std::unique_ptr<Block> block) {
    // At most blocksAhead + 1 spares are kept; any further block is freed when the unique_ptr goes
    // out of scope.
    if (spare_.size() < limits_.blocksAhead + 1) spare_.push_back(std::move(block));
}

void LineFeeder::GiveBack(std::unique_ptr<Block> block) {
    // The pinned block waits in held_ until Unpin; recycling it would let the thread overwrite
    // text that is still in use.
    if (block.get() == pinned_) {
        held_ = std::move(block);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Recycle(std::move(block));
}

void LineFeeder::Unpin() {
    pinned_ = nullptr;
    if (held_) GiveBack(std::move(held_));
}

// ---- The thread ----------------------------------------------------------

void LineFeeder::Work() {
    for (;;) {
        std::unique_ptr<Block> block;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The thread sleeps while blocksAhead blocks are waiting to be taken, and wakes on
            // Stop.
            changed_.wait(lock, [this] { return stop_ || ready_.size() < limits_.blocksAhead; });
            if (stop_) return;
            if (!spare_.empty()) {
                block = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        // A spare block sized under other limits (Sizes changed between runs) is replaced rather
        // than reused.
        if (!block || block->capacity != limits_.blockBytes) {
            block = std::make_unique<Block>();
            block->text.reset(new char[limits_.blockBytes]());
            block->capacity = limits_.blockBytes;
            block->entries.reserve(limits_.blockLines);
        }
        block->used = 0;
        block->entries.clear();
        block->end = Taken::Line;
        block->serial = serial_++;
        Fill(*block);
        // A block that ended at the end of the file or on a read failure is the last one the
        // thread makes.
        const bool last = block->end != Taken::Line;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            ready_.push_back(std::move(block));
        }
        changed_.notify_all();
        if (last) return;
    }
}

void LineFeeder::Fill(Block& block) {
    while (block.entries.size() < limits_.blockLines && block.capacity - block.used >= LineRoom) {
        // Checked between lines, so that Stop waits for at most one line instead of a whole block.
        if (stop_.load(std::memory_order_relaxed)) break;
        Entry entry;
        file_.GetPosDirect(entry.position);
        size_t textLength = 0, length = 0;
        char* text = block.text.get() + block.used;
        if (!file_.ReadLineDirect(text, RawLineSize, textLength, length)) {
            block.end = file_.atEnd_ ? Taken::End : Taken::Failed;
            break;
        }
        ++linesRead_;
        entry.at = uint32_t(block.used);
        entry.length = uint16_t(length);
        entry.textLength = uint16_t(textLength);
        SplitLine(text, textLength, true, entry.split);
        block.entries.push_back(entry);
        // The line's text takes length + 1 bytes, its terminator included; the words are written
        // right after it.
        block.used += length + 1;
        // The tag and the value follow the line, each with a zero byte, so
        // that the run's thread can use them where they lie.
        const LineSplit& split = entry.split;
        if (split.shape == LineSplit::Shape::Line) {
            char* words = block.text.get() + block.used;
            std::memcpy(words, text + split.tagAt, split.tagLength);
            words[split.tagLength] = '\0';
            words += split.tagLength + 1;
            std::memcpy(words, text + split.valueAt, split.valueLength);
            words[split.valueLength] = '\0';
            block.used += size_t(split.tagLength) + split.valueLength + 2;
            if (values_) {
                // Decoding never lengthens a value: it stays within its room.
                LineSplit& done = block.entries.back().split;
                if (split.valueNeedsDecoding) {
                    TabsToSpaces(words);
                    values_->Decode(words);
                    done.valueDecoded = true;
                }
                if (split.tagLength == 4 && std::memcmp(text + split.tagAt, "DATE", 4) == 0) {
                    DateField date;
                    FillDateField(words, date, *dateWords_);
                    // The date field sits behind the value's original terminator, where
                    // DateFieldAhead looks for it, even if decoding shortened the value.
                    std::memcpy(words + split.valueLength + 1, &date, sizeof date);
                    block.used += sizeof date;
                    done.dateField = true;
                }
            }
        }
    }
    // The position of the first line not in this block; Position and Return use it for a block
    // that has been read to its end.
    file_.GetPosDirect(block.endPosition);
}

// ---- The run's thread ----------------------------------------------------

void LineFeeder::Place(size_t block, size_t entry) {
    block_ = block;
    const Block& b = *kept_[block];
    next_ = b.entries.data() + entry;
    blockEnd_ = b.entries.data() + b.entries.size();
    text_ = b.text.get();
}

// With a mark set, a new block is fetched only while the blocks from the mark's block on stay
// within keptBlocks: with markSerial_ 5 and keptBlocks 4, taking block 8 is allowed (8 + 1 - 5 =
// 4) but block 9 returns TooFar.
LineFeeder::Taken LineFeeder::Take(const Entry*& line) {
    for (;;) {
        if ((line = NextInBlock()) != nullptr) return Taken::Line;
        if (block_ < kept_.size()) {
            const Block& block = *kept_[block_];
            // End or Failed is returned again on every call once the last block has been walked.
            if (block.end != Taken::Line) return block.end;
            if (block_ + 1 < kept_.size()) {
                Place(block_ + 1, 0);
                Release();
                continue;
            }
        }
        // The next block, from the thread.
        if (marked_ && !kept_.empty() && kept_.back()->serial + 1 - markSerial_ > limits_.keptBlocks)
            return Taken::TooFar;
        std::unique_ptr<Block> next;
        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !ready_.empty(); });
            next = std::move(ready_.front());
            ready_.pop_front();
            // The thread, waiting with all its blocks read, reads on when
            // half of them are taken: longer stretches, fewer wake-ups.
            wake = ready_.size() <= limits_.blocksAhead / 2;
        }
        if (wake) changed_.notify_all();
        kept_.push_back(std::move(next));
        Place(kept_.size() - 1, 0);
        Release();
    }
}

void LineFeeder::Release() {
    // Blocks come in serial order, so once the front block is at or after the mark's serial, every
    // block from there on is kept for Return.
    while (block_ > 0 && !(marked_ && kept_.front()->serial >= markSerial_)) {
        std::unique_ptr<Block> done = std::move(kept_.front());
        kept_.pop_front();
        --block_;
        GiveBack(std::move(done));
    }
}

int64_t LineFeeder::Position() const {
    if (block_ >= kept_.size()) return startPosition_;
    return next_ != blockEnd_ ? next_->position : kept_[block_]->endPosition;
}

void LineFeeder::Mark() {
    marked_ = true;
    // With no block taken yet the serial is 0, so every block fetched afterwards is kept.
    markSerial_ = block_ < kept_.size() ? kept_[block_]->serial : 0;
}

bool LineFeeder::Return(int64_t position) {
    marked_ = false;
    if (kept_.empty()) return position == startPosition_;
    for (size_t i = 0; i < kept_.size(); ++i) {
        const Block& block = *kept_[i];
        if (position > block.endPosition) continue;
        // Entry positions rise line by line within a block, so a binary search finds the line; the
        // first block ending at or after the position is the only one that can hold it.
        const auto at = std::lower_bound(block.entries.begin(), block.entries.end(), position,
                                         [](const Entry& e, int64_t p) { return e.position < p; });
        // The position must be the start of a kept line or the end of the block; a position inside
        // a line is refused. Placing the cursor at the block's end lets Take move on to the next
        // block.
        if (at != block.entries.end() ? at->position != position : position != block.endPosition) return false;
        Place(i, size_t(at - block.entries.begin()));
        Release();
        return true;
    }
    return false;
}
