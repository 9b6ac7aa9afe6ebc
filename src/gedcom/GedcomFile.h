#pragma once
// The GEDCOM input file: a buffered line reader that treats CR LF, LF, a
// lone CR and CR CR LF (written by some Windows programs) alike as the end of
// a line and hands every line over ending in a single '\n', the way the
// original text-mode reading did.
//
// A UTF-8 byte-order mark is skipped. A file stored in UTF-16 (with a
// byte-order mark, or recognised by the zero bytes of its first line
// "0 HEAD") is transcoded to UTF-8 while it is read, so that lines, words and
// counts work on characters; the reader then decodes its values from UTF-8.
//
// While the parse runs, the lines can be read ahead on a second thread
// (StartReadAhead, LineFeeder.h): ReadLine, GetPos, SetPos and Rewind then
// serve the lines that thread read, with the same answers, and the thread's
// split of every line comes along with it; the record readers' cursor takes
// them where the thread wrote them (ReadLineInPlace).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "gedcom/Charsets.h"
#include "gedcom/LineFeeder.h"
#include "gedcom/LineSplit.h"

enum class InputEncoding { Bytes, Utf8Mark, Utf16LE, Utf16BE };

// Aligned to cache lines, like the parts of it that the read-ahead thread
// and the run's thread each write.
class alignas(64) GedcomFile {
public:
    GedcomFile();
    ~GedcomFile();
    GedcomFile(const GedcomFile&) = delete;
    GedcomFile& operator=(const GedcomFile&) = delete;

    bool Open(const std::string& path);
    // Reads an open stream instead (one that can seek back to its start);
    // the file owns it from now on. False for no stream.
    bool OpenStream(std::FILE* stream);
    bool IsOpen() const { return file_ != nullptr; }
    void Close();

    // How the bytes of the open file are read (decided by Open).
    InputEncoding Encoding() const { return encoding_; }
    // True when the lines come out as UTF-8 whatever the header says.
    bool DeliversUtf8() const { return encoding_ != InputEncoding::Bytes; }

    // Reads one line of at most cap - 1 bytes, its '\n' included, and a
    // terminating zero, like fgets; a longer line comes back in pieces.
    // Returns false when nothing could be read: AtEnd() then tells the end
    // of the file from a read error.
    bool ReadLine(char* buf, size_t cap);
    // The same, also giving the length of buf as a text: the bytes before
    // its first zero byte (a zero byte read from the file ends the text).
    bool ReadLine(char* buf, size_t cap, size_t& textLength);
    // The same, also giving where the words of the line lie when the line
    // was read ahead (splitGiven; otherwise split is left as it is).
    bool ReadLine(char* buf, size_t cap, size_t& textLength, LineSplit& split, bool& splitGiven);

    // A line served where it lies. A line read ahead stays in the thread's
    // block: text points there, split is its split, and words holds its tag
    // and then its value, each ending in a zero byte (for a line of the
    // shape Line), with room behind for reading in whole words. Otherwise
    // the line is read into the caller's buffer (RawLineSize + LinePadding
    // bytes) as ReadLine reads it, and split and words are null.
    struct ServedLine {
        const char* text = nullptr;
        size_t textLength = 0;
        const LineSplit* split = nullptr;
        const char* words = nullptr;
    };
    // The next line, for the one reader that takes its lines this way (the
    // record readers' LineCursor). Its text and words stay where they are
    // until its next ReadLineInPlace that gives a line, whatever else reads
    // the file meanwhile: the block then stays out of the thread's reach.
    bool ReadLineInPlace(char* buf, ServedLine& line) {
        // Most lines: the next one in the block at hand, nothing pinned.
        if (readingAhead_ && !linePinned_) {
            if (const LineFeeder::Entry* entry = feeder_->NextInBlock()) {
                const char* text = feeder_->BlockText() + entry->at;
                line.text = text;
                line.textLength = entry->textLength;
                line.split = &entry->split;
                line.words = text + entry->length + 1;
                lineInBlock_ = true;
                ++linesGiven_;
                return true;
            }
        }
        return ReadLineInPlaceElsewhere(buf, line);
    }
    bool AtEnd() const;
    bool Failed() const;

    bool Rewind();
    // A position between two lines, for a look-ahead and its return.
    bool GetPos(int64_t& pos) const;
    bool SetPos(int64_t pos);

    // Lines handed out by ReadLine since the file was opened.
    uint64_t LinesGiven() const { return linesGiven_; }
    // Lines read from the file itself since it was opened: more than
    // LinesGiven by the lines read ahead and not handed out, or handed out
    // again after a return to an earlier position. Not while reading ahead.
    uint64_t LinesRead() const { return linesRead_; }

    // Reading ahead: a second thread reads (and splits) the lines from the
    // present position on, a few blocks ahead of ReadLine, until
    // StopReadAhead or Close, which stop and join it. A return (SetPos,
    // Rewind) to a line no longer kept, a look-ahead beyond the lines kept,
    // or a ReadLine with another buffer size read the file itself, and the
    // thread starts again after the next SetPos or Rewind. Off while
    // UseReadAhead is false. With a decoder (one for another thread), the
    // lines served in place from the thread's blocks come with their values
    // decoded (LineSplit::valueDecoded); it is dropped at StopReadAhead.
    void StartReadAhead(std::unique_ptr<CharsetDecoder> values = nullptr);
    void StopReadAhead();
    bool ReadingAhead() const { return readingAhead_; }
    // How often the thread started since the file was opened: once, unless
    // a return or a look-ahead went past the lines it kept.
    uint32_t ReadAheadStarts() const { return readAheadStarts_; }
    // Whether the parse reads its lines ahead on a second thread (tests and
    // the benchmark turn it off to compare).
    static bool UseReadAhead;

    // The number of ReadLine calls with a 4096-byte buffer it takes to reach
    // the end of the file; leaves the file rewound. A large file is counted
    // in two halves at once, the second on a thread of its own (joined
    // before the answer).
    uint32_t CountLines();
    // When the count splits the file: from minBytes on, the halves meeting
    // after the first LF at or after searchFrom bytes of the text (-1: the
    // middle). Tests move the seam.
    struct CountSplitting {
        uint64_t minBytes = uint64_t(4) << 20;
        int64_t searchFrom = -1;
    };
    static CountSplitting CountSplit;

private:
    friend class LineFeeder;

    // Before the file is used otherwise: the block of the line served last
    // in place is pinned, so that neither a return nor the thread reuses it.
    void PinLineInPlace() const;
    bool ReadLineInPlaceElsewhere(char* buf, ServedLine& line);
    // ReadLine for a line not in the block at hand (or not read ahead).
    bool ReadLineElsewhere(char* buf, size_t cap, size_t& textLength, LineSplit& split, bool& splitGiven);
    // The file's own reading, the one the read-ahead thread does.
    bool ReadLineDirect(char* buf, size_t cap, size_t& textLength, size_t& length);
    bool GetPosDirect(int64_t& pos) const;
    bool SetPosDirect(int64_t pos);
    // Stops the read-ahead thread; with keepPlace the file reads on from the
    // line ReadLine would have given next.
    bool LeaveReadAhead(bool keepPlace);
    // The thread starts again, when reading ahead is wanted.
    void ResumeReadAhead();

    bool Fill();
    // The position of the first byte c at or after `from` in the buffer
    // (end_ when there is none). The answer is kept, so a byte that is rare
    // in the file costs one search per buffer.
    struct NextByte {
        size_t from = SIZE_MAX;   // SIZE_MAX: nothing known
        size_t at = 0;
    };
    size_t Next(char c, size_t from, NextByte& known) const {
        if (known.from == SIZE_MAX || from < known.from || known.at < from) Search(c, from, known);
        return known.at;
    }
    void Search(char c, size_t from, NextByte& known) const;
    // CountLines for a file read as it is: the line ends are counted in the
    // blocks read, without copying any line.
    uint32_t CountLinesInBlocks();
    bool FillUtf16();
    bool SeekRaw(int64_t offset);
    // SetPos without the line-end state.
    bool SetPlace(int64_t pos);

    static constexpr size_t BufferSize = 1 << 16;
    // UTF-16 is read in chunks of this many bytes; a chunk always starts at
    // the same file offset, so a position is that offset and an index into
    // the chunk's UTF-8 text (at most 3 bytes for every 2 read).
    static constexpr size_t Utf16ChunkSize = 1 << 15;
    static constexpr int IndexBits = 18;

    std::FILE* file_ = nullptr;
    InputEncoding encoding_ = InputEncoding::Bytes;
    int64_t dataStart_ = 0;      // file offset after a byte-order mark
    char buffer_[BufferSize];
    size_t begin_ = 0, end_ = 0;
    int64_t bufferOffset_ = 0;   // Bytes: file offset of buffer_[0]; UTF-16: file offset of the chunk
    int64_t nextChunk_ = 0;      // UTF-16: file offset of the chunk after this one
    bool atEnd_ = false;
    bool failed_ = false;
    // The last line ended with a CR that no LF followed: a CR LF right
    // after it completes a CR CR LF line end and is no line of its own.
    bool afterLoneCr_ = false;
    uint64_t linesRead_ = 0;
    mutable NextByte nextCr_, nextZero_;   // within the buffer's present content

    // While readingAhead_, the members above belong to the read-ahead
    // thread; ReadLine and the others go through feeder_, and AtEnd and
    // Failed answer for the lines handed out. The run's thread writes these
    // for every line: they lie in cache lines of their own, apart from the
    // thread's.
    alignas(64) uint64_t linesGiven_ = 0;
    // The line served last in place lies in a block, not yet pinned.
    mutable bool lineInBlock_ = false;
    mutable bool linePinned_ = false;
    // The thread's decoder, kept for every start of the thread.
    std::unique_ptr<CharsetDecoder> threadValues_;
    std::unique_ptr<LineFeeder> feeder_;
    bool readingAhead_ = false;
    bool readAheadWanted_ = false;
    uint32_t readAheadStarts_ = 0;
    bool givenAtEnd_ = false;
    bool givenFailed_ = false;
};

// The GEDCOM file: opened by the Start command, read by the parser, closed
// by whoever finishes with it.
extern GedcomFile GedcomInput;
