#pragma once
// The writer thread of the parse's intermediate files. The record readers
// build the lines of each file in a block of its own; a full block is handed
// to the thread, which writes it to the file's stream, and the readers go on
// in an empty block given back at once. The thread writes the blocks in the
// order they were handed; at most Sizes.blocksInFlight blocks wait for it,
// beyond that a hand-off waits until the thread has written one.
//
// The thread touches nothing but the blocks and the streams handed with them
// (no temp-file table entry, counter, log or view) and reports nothing: it
// keeps the table index of the first file whose write failed, drops every
// block after that, and the run's thread reports the failure (Failed, Settle,
// Finish). Stop drops what was not written yet and joins the thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ParseWriter {
public:
    struct Limits {
        size_t blockBytes = size_t(1) << 16;   // the blocks of the readers' lines
        size_t blocksInFlight = 6;             // handed to the thread and not yet written
    };
    // Tests make the blocks small and few.
    static Limits Sizes;
    // False: the parse writes its blocks on the run's thread.
    static bool UseThread;
    // The writer threads running now, for the tests.
    static int RunningThreads();

    ParseWriter() = default;
    ~ParseWriter() { Stop(); }
    ParseWriter(const ParseWriter&) = delete;
    ParseWriter& operator=(const ParseWriter&) = delete;

    // Starts the thread, for blocks of blockBytes, with no failure kept.
    void Start(size_t blockBytes);
    bool Running() const { return running_; }

    // Queues the first `used` bytes of block (blockBytes long) for stream,
    // the file of temp-file table entry `file`, and gives back an empty block.
    std::unique_ptr<char[]> Hand(std::FILE* stream, int file, std::unique_ptr<char[]> block, size_t used);
    // The table index of the first file whose write failed, -1 while none
    // did; it does not wait for the blocks still queued.
    int Failed() const { return failed_.load(std::memory_order_acquire); }
    // Waits until every block handed has been written (or dropped after a
    // failure); then Failed. The stream may then be written directly.
    int Settle();
    // Settle, then the thread is joined. -1 when it was not running.
    int Finish();
    // Joins the thread at once; the blocks not written yet are dropped.
    void Stop();

private:
    struct Job {
        std::FILE* stream = nullptr;
        int file = 0;
        std::unique_ptr<char[]> block;
        size_t used = 0;
    };
    void Work();
    void Join();

    std::thread thread_;
    bool running_ = false;           // the run's thread's own
    size_t blockBytes_ = 0;
    size_t made_ = 0;                // blocks this writer made, queued or spare

    // Shared with the thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::vector<std::unique_ptr<char[]>> spare_;
    bool busy_ = false;              // a block is being written
    bool stop_ = false;
    std::atomic<int> failed_{-1};
};
