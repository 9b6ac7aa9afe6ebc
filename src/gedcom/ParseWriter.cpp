/*
 * Runs the parse's writer thread. Hand queues a filled block and returns a spare or newly made
 * one. Work pops blocks in order, writes them and keeps the first failing file index. Settle,
 * Finish, Stop and Join wait for the queue or tear the thread down. One mutex and one condition
 * variable guard the queue, the spares and the busy flag. notify_all wakes both the writer and any
 * waiting hand-off.
 */
#include "gedcom/ParseWriter.h"

ParseWriter::Limits ParseWriter::Sizes;
bool ParseWriter::UseThread = true;

namespace {
std::atomic<int> runningThreads{0};
}  // namespace

int ParseWriter::RunningThreads() { return runningThreads.load(); }

void ParseWriter::Start(size_t blockBytes) {
    Stop();
    // Spare blocks of the old size are dropped, and made_ counts again from zero.
    if (blockBytes != blockBytes_) {
        spare_.clear();
        made_ = 0;
        blockBytes_ = blockBytes;
    }
    // Each Start begins with no failure kept.
    failed_.store(-1, std::memory_order_relaxed);
    stop_ = false;
    busy_ = false;
    running_ = true;
    ++runningThreads;
    thread_ = std::thread([this] { Work(); });
}

std::unique_ptr<char[]> ParseWriter::Hand(std::FILE* stream, int file, std::unique_ptr<char[]> block,
                                          size_t used) {
    std::unique_ptr<char[]> empty;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The job is queued before any wait, so the thread can write it and free a block for this
        // hand-off.
        queue_.push_back(Job{stream, file, std::move(block), used});
        // The wait happens only once blocksInFlight blocks exist and none is spare: with 6, the
        // seventh hand-off waits.
        if (spare_.empty() && made_ >= Sizes.blocksInFlight)
            changed_.wait(lock, [this] { return !spare_.empty(); });
        if (!spare_.empty()) {
            empty = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    changed_.notify_all();
    // A new block is allocated outside the lock, and made_ counts it.
    if (!empty) {
        empty.reset(new char[blockBytes_]);
        ++made_;
    }
    return empty;
}

int ParseWriter::Settle() {
    // With no thread running, the kept failure is returned without waiting.
    if (!running_) return Failed();
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue alone is not enough: busy_ covers the block popped but still being written.
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    return Failed();
}

int ParseWriter::Finish() {
    if (!running_) return -1;
    const int failed = Settle();
    Join();
    return failed;
}

void ParseWriter::Stop() {
    if (!running_) return;
    Join();
}

void ParseWriter::Join() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    running_ = false;
    --runningThreads;
    // Blocks the thread did not reach are not written.
    for (Job& job : queue_) spare_.push_back(std::move(job.block));
    queue_.clear();
}

void ParseWriter::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            // Stop is checked before the queue, so jobs still queued stay for Join to recycle.
            if (stop_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        // After a failure nothing more is written: the files are discarded.
        // The streams are unbuffered and written by this thread alone while
        // it runs: no stream locking.
        const bool failed = failed_.load(std::memory_order_relaxed) < 0 &&
                            fwrite_unlocked(job.block.get(), 1, job.used, job.stream) != job.used;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failed) failed_.store(job.file, std::memory_order_release);
            spare_.push_back(std::move(job.block));
            busy_ = false;
        }
        changed_.notify_all();
    }
}
