
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gedcom/GedcomFile.h"

#include "gedcom/LineCursor.h"
#include "gedcom/LineFeeder.h"
#include "run/RunFiles.h"

GedcomFile GedcomInput;

bool GedcomFile::UseReadAhead = true;

GedcomFile::GedcomFile() = default;

GedcomFile::~GedcomFile() { Close(); }

// The file unpacked from a GEDZIP archive is a file of the run, read only
// while it is still the one the run wrote.
bool GedcomFile::Open(const std::string& path) { return OpenStream(OpenInputFile(path)); }

bool GedcomFile::OpenStream(std::FILE* stream) {
    Close();
    file_ = stream;
    if (!file_) return false;
    linesGiven_ = linesRead_ = 0;
    readAheadStarts_ = 0;

    unsigned char head[4] = {0, 0, 0, 0};
    size_t n = std::fread(head, 1, sizeof head, file_);
    encoding_ = InputEncoding::Bytes;
    dataStart_ = 0;
    if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        encoding_ = InputEncoding::Utf8Mark;
        dataStart_ = 3;
    } else if (n >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        encoding_ = InputEncoding::Utf16LE;
        dataStart_ = 2;
    } else if (n >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
        encoding_ = InputEncoding::Utf16BE;
        dataStart_ = 2;
    } else if (n == 4 && head[0] != 0 && head[1] == 0 && head[2] != 0 && head[3] == 0) {
        // "0 HEAD" with a zero byte after every character.
        encoding_ = InputEncoding::Utf16LE;
    } else if (n == 4 && head[0] == 0 && head[1] != 0 && head[2] == 0 && head[3] != 0) {
        encoding_ = InputEncoding::Utf16BE;
    }
    Rewind();
    return true;
}

void GedcomFile::Close() {
    StopReadAhead();
    if (file_) std::fclose(file_);
    file_ = nullptr;
    encoding_ = InputEncoding::Bytes;
    dataStart_ = 0;
    begin_ = end_ = 0;
    nextCr_ = nextZero_ = NextByte{};
}

bool GedcomFile::Fill() {
    if (!file_) return false;
    if (DeliversUtf8() && encoding_ != InputEncoding::Utf8Mark) return FillUtf16();
    bufferOffset_ += static_cast<int64_t>(end_);
    begin_ = end_ = 0;
    nextCr_ = nextZero_ = NextByte{};
    size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
    end_ = n;
    if (n == 0) {
        if (std::ferror(file_)) failed_ = true;
        else atEnd_ = true;
        return false;
    }
    return true;
}

namespace {
size_t PutUtf8(char* out, uint32_t c) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}
}  // namespace

// Reads the chunk at nextChunk_ and transcodes it to UTF-8. A character cut
// by the end of the chunk is left for the next chunk, which then starts at
// that character.
bool GedcomFile::FillUtf16() {
    unsigned char raw[Utf16ChunkSize];
    bufferOffset_ = nextChunk_;
    begin_ = end_ = 0;
    nextCr_ = nextZero_ = NextByte{};
    size_t n = std::fread(raw, 1, sizeof raw, file_);
    if (n == 0) {
        if (std::ferror(file_)) failed_ = true;
        else atEnd_ = true;
        return false;
    }
    const bool lastChunk = n < sizeof raw;
    const bool little = encoding_ == InputEncoding::Utf16LE;
    auto unit = [&](size_t i) -> uint32_t {
        return little ? uint32_t(raw[i]) | (uint32_t(raw[i + 1]) << 8)
                      : (uint32_t(raw[i]) << 8) | uint32_t(raw[i + 1]);
    };
    size_t i = 0;
    while (i < n) {
        if (i + 1 >= n) {                       // an odd byte at the end
            if (!lastChunk) break;
            end_ += PutUtf8(buffer_ + end_, 0xFFFD);
            i = n;
            break;
        }
        uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= n) {
                if (!lastChunk) break;          // its low half is in the next chunk
                c = 0xFFFD;
                i += 2;
            } else {
                uint32_t low = unit(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 4;
                } else {
                    c = 0xFFFD;
                    i += 2;
                }
            }
        } else {
            if (c >= 0xDC00 && c <= 0xDFFF) c = 0xFFFD;
            i += 2;
        }
        end_ += PutUtf8(buffer_ + end_, c);
    }
    nextChunk_ = bufferOffset_ + static_cast<int64_t>(i);
    if (i < n && std::fseek(file_, nextChunk_, SEEK_SET) != 0) failed_ = true;
    return true;
}

void GedcomFile::Search(char c, size_t from, NextByte& known) const {
    const void* p = std::memchr(buffer_ + from, c, end_ - from);
    known.at = p ? size_t(static_cast<const char*>(p) - buffer_) : end_;
    known.from = from;
}

bool GedcomFile::ReadLine(char* buf, size_t cap) {
    size_t textLength;
    return ReadLine(buf, cap, textLength);
}

bool GedcomFile::ReadLine(char* buf, size_t cap, size_t& textLength) {
    PinLineInPlace();
    // Without room behind the line for whole words.
    LineSplit split;
    bool splitGiven = false;
    return ReadLineElsewhere(buf, cap, textLength, split, splitGiven);
}

namespace {

// Copies n bytes in whole 8-byte words: both sides have room for n rounded
// up to a multiple of 8.
static_assert(RawLineSize % 8 == 0);
void CopyWords(char* to, const char* from, size_t n) {
    for (size_t i = 0; i < n; i += 8) {
        uint64_t v;
        std::memcpy(&v, from + i, 8);
        std::memcpy(to + i, &v, 8);
    }
}

}  // namespace

bool GedcomFile::ReadLine(char* buf, size_t cap, size_t& textLength, LineSplit& split, bool& splitGiven) {
    PinLineInPlace();
    // Most lines lie in the block at hand. The line and its zero byte, in
    // whole words, stay within the RawLineSize bytes of buf; the block has
    // room behind every line.
    if (!readingAhead_) {
        splitGiven = false;
        size_t length = 0;
        if (!ReadLineDirect(buf, cap, textLength, length)) return false;
        ++linesGiven_;
        return true;
    }
    if (cap == RawLineSize) {
        if (const LineFeeder::Entry* line = feeder_->NextInBlock()) {
            CopyWords(buf, feeder_->BlockText() + line->at, size_t(line->length) + 1);
            textLength = line->textLength;
            split = line->split;
            splitGiven = true;
            ++linesGiven_;
            return true;
        }
    }
    return ReadLineElsewhere(buf, cap, textLength, split, splitGiven);
}

void GedcomFile::PinLineInPlace() const {
    if (!lineInBlock_) return;
    lineInBlock_ = false;
    if (!readingAhead_) return;
    feeder_->Pin();
    linePinned_ = true;
}

bool GedcomFile::ReadLineInPlaceElsewhere(char* buf, ServedLine& line) {
    if (readingAhead_) {
        const LineFeeder::Entry* entry = feeder_->NextInBlock();
        if (!entry) {
            switch (feeder_->Take(entry)) {
            case LineFeeder::Taken::Line:
                givenAtEnd_ = givenFailed_ = false;
                break;
            case LineFeeder::Taken::End:
            case LineFeeder::Taken::Failed:
                // The line given before stays where it is.
                buf[0] = '\0';
                line = ServedLine{buf, 0, nullptr, nullptr};
                givenAtEnd_ = atEnd_;
                givenFailed_ = failed_;
                return false;
            case LineFeeder::Taken::TooFar:
                // A look-ahead longer than the lines kept: the file reads on itself.
                LeaveReadAhead(true);
                entry = nullptr;
                break;
            }
        }
        if (entry) {
            if (linePinned_) {
                feeder_->Unpin();
                linePinned_ = false;
            }
            const char* text = feeder_->BlockText() + entry->at;
            line = ServedLine{text, entry->textLength, &entry->split, text + entry->length + 1};
            lineInBlock_ = true;
            ++linesGiven_;
            return true;
        }
    }
    line = ServedLine{buf, 0, nullptr, nullptr};
    size_t length = 0;
    if (!ReadLineDirect(buf, RawLineSize, line.textLength, length)) return false;
    if (linePinned_) {
        feeder_->Unpin();
        linePinned_ = false;
    }
    lineInBlock_ = false;
    ++linesGiven_;
    return true;
}

bool GedcomFile::ReadLineElsewhere(char* buf, size_t cap, size_t& textLength, LineSplit& split, bool& splitGiven) {
    splitGiven = false;
    // The read-ahead thread reads with the line buffer of the parse.
    if (readingAhead_ && cap != RawLineSize) LeaveReadAhead(true);
    if (readingAhead_) {
        const LineFeeder::Entry* line = nullptr;
        switch (feeder_->Take(line)) {
        case LineFeeder::Taken::Line:
            std::memcpy(buf, feeder_->BlockText() + line->at, size_t(line->length) + 1);
            textLength = line->textLength;
            split = line->split;
            splitGiven = true;
            givenAtEnd_ = givenFailed_ = false;
            ++linesGiven_;
            return true;
        case LineFeeder::Taken::End:
        case LineFeeder::Taken::Failed:
            buf[0] = '\0';
            textLength = 0;
            givenAtEnd_ = atEnd_;
            givenFailed_ = failed_;
            return false;
        case LineFeeder::Taken::TooFar:
            // A look-ahead longer than the lines kept: the file reads on itself.
            LeaveReadAhead(true);
            break;
        }
    }
    size_t length = 0;
    if (!ReadLineDirect(buf, cap, textLength, length)) return false;
    ++linesGiven_;
    return true;
}

bool GedcomFile::AtEnd() const { return readingAhead_ ? givenAtEnd_ : atEnd_; }

bool GedcomFile::Failed() const { return readingAhead_ ? givenFailed_ : failed_; }

bool GedcomFile::ReadLineDirect(char* buf, size_t cap, size_t& textLength, size_t& length) {
    size_t len = 0;
    bool zero = false;
    textLength = length = 0;
    if (!file_ || cap < 2) return false;
    // Most lines lie whole in the buffer and end with a plain LF, with no CR
    // or zero byte before it: one search and one copy.
    if (begin_ < end_) {
        const char* from = buffer_ + begin_;
        const size_t span = std::min(end_ - begin_, cap - 1);
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', span));
        if (lf) {
            const size_t at = size_t(lf - buffer_);
            if (Next('\r', begin_, nextCr_) > at && Next('\0', begin_, nextZero_) > at) {
                const size_t n = size_t(lf - from);
                std::memcpy(buf, from, n);
                buf[n] = '\n';
                buf[n + 1] = '\0';
                textLength = length = n + 1;
                begin_ = at + 1;
                afterLoneCr_ = false;
                atEnd_ = false;
                ++linesRead_;
                return true;
            }
        }
    }
    while (len + 1 < cap) {
        if (begin_ == end_ && !Fill()) break;
        // Copy up to the next line end, or as much as the line may hold.
        const char* from = buffer_ + begin_;
        size_t span = std::min(end_ - begin_, cap - 1 - len);
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', span));
        const size_t limit = lf ? size_t(lf - buffer_) : begin_ + span;
        const size_t cr = Next('\r', begin_, nextCr_);
        const char* stop = cr < limit ? buffer_ + cr : lf;
        size_t n = stop ? size_t(stop - from) : span;
        if (Next('\0', begin_, nextZero_) < begin_ + n) zero = true;
        std::memcpy(buf + len, from, n);
        len += n;
        begin_ += n;
        if (!stop) continue;
        ++begin_;
        bool loneCr = false;
        if (*stop == '\r') {
            // CR LF and a lone CR both end the line.
            const bool emptyLine = len == 0;
            if (begin_ == end_) Fill();
            loneCr = !(begin_ < end_ && buffer_[begin_] == '\n');
            if (!loneCr) {
                ++begin_;
                // The CR LF that follows a lone CR ends a CR CR LF.
                if (emptyLine && afterLoneCr_) {
                    afterLoneCr_ = false;
                    continue;
                }
            }
        }
        afterLoneCr_ = loneCr;
        buf[len++] = '\n';
        break;
    }
    buf[len] = '\0';
    textLength = zero ? std::strlen(buf) : len;
    length = len;
    if (len == 0) return false;
    if (buf[len - 1] != '\n') afterLoneCr_ = false;   // a piece of a longer line
    atEnd_ = false;
    ++linesRead_;
    return true;
}

bool GedcomFile::SeekRaw(int64_t offset) {
    std::clearerr(file_);
    if (std::fseek(file_, offset, SEEK_SET) != 0) return false;
    begin_ = end_ = 0;
    nextCr_ = nextZero_ = NextByte{};
    bufferOffset_ = offset;
    nextChunk_ = offset;
    atEnd_ = failed_ = false;
    afterLoneCr_ = false;
    return true;
}

bool GedcomFile::Rewind() {
    PinLineInPlace();
    if (!file_) return false;
    LeaveReadAhead(false);
    const bool done = SeekRaw(dataStart_);
    if (done) ResumeReadAhead();
    return done;
}

bool GedcomFile::GetPos(int64_t& pos) const {
    PinLineInPlace();
    if (!readingAhead_) return GetPosDirect(pos);
    pos = feeder_->Position();
    // A look-ahead asks for the position it returns to.
    feeder_->Mark();
    return true;
}

bool GedcomFile::SetPos(int64_t position) {
    PinLineInPlace();
    if (readingAhead_ && position >= 0 && feeder_->Return(position)) {
        givenAtEnd_ = givenFailed_ = false;
        return true;
    }
    LeaveReadAhead(false);
    if (!SetPosDirect(position)) return false;
    ResumeReadAhead();
    return true;
}

// ---- Reading ahead ---------------------------------------------------------

void GedcomFile::StartReadAhead(std::unique_ptr<CharsetDecoder> values) {
    if (!UseReadAhead || !file_) return;
    // A thread already running lets go of its decoder first.
    if (readingAhead_ && (values || threadValues_)) LeaveReadAhead(true);
    threadValues_ = std::move(values);
    readAheadWanted_ = true;
    ResumeReadAhead();
}

void GedcomFile::StopReadAhead() {
    readAheadWanted_ = false;
    LeaveReadAhead(true);
    threadValues_.reset();
}

void GedcomFile::ResumeReadAhead() {
    if (!readAheadWanted_ || readingAhead_ || !file_) return;
    if (!feeder_) feeder_ = std::make_unique<LineFeeder>(*this);
    givenAtEnd_ = atEnd_;
    givenFailed_ = failed_;
    feeder_->Start(threadValues_.get());
    readingAhead_ = true;
    ++readAheadStarts_;
}

bool GedcomFile::LeaveReadAhead(bool keepPlace) {
    PinLineInPlace();
    if (!readingAhead_) return true;
    readingAhead_ = false;
    const int64_t position = feeder_->Stop();
    // After the end of the file or a read error the file is where the
    // thread's last read left it.
    if (!keepPlace || givenAtEnd_ || givenFailed_) return true;
    return SetPosDirect(position);
}

// A position also keeps whether the line before it ended with a lone CR (its
// lowest bit), so that reading on from it takes the line ends as before.
bool GedcomFile::GetPosDirect(int64_t& pos) const {
    if (!file_) return false;
    if (DeliversUtf8() && encoding_ != InputEncoding::Utf8Mark)
        pos = (bufferOffset_ << IndexBits) | static_cast<int64_t>(begin_);
    else
        pos = bufferOffset_ + static_cast<int64_t>(begin_);
    pos = pos * 2 + (afterLoneCr_ ? 1 : 0);
    return true;
}

bool GedcomFile::SetPosDirect(int64_t position) {
    if (!file_ || position < 0) return false;
    if (!SetPlace(position / 2)) return false;
    afterLoneCr_ = (position & 1) != 0;
    return true;
}

bool GedcomFile::SetPlace(int64_t pos) {
    if (DeliversUtf8() && encoding_ != InputEncoding::Utf8Mark) {
        int64_t chunk = pos >> IndexBits;
        size_t index = static_cast<size_t>(pos & ((int64_t(1) << IndexBits) - 1));
        if (chunk != bufferOffset_ || index > end_) {
            if (!SeekRaw(chunk)) return false;
            if (index > 0 && !FillUtf16()) return false;
            if (index > end_) return false;
        }
        begin_ = index;
        atEnd_ = false;
        return true;
    }
    if (pos >= bufferOffset_ && pos <= bufferOffset_ + static_cast<int64_t>(end_)) {
        begin_ = static_cast<size_t>(pos - bufferOffset_);
        atEnd_ = false;
        return true;
    }
    return SeekRaw(pos);
}

uint32_t GedcomFile::CountLines() {
    uint32_t count = 0;
    // Counted by the file itself, the thread stopped meanwhile.
    LeaveReadAhead(false);
    if (file_) SeekRaw(dataStart_);
    if (file_ && !(DeliversUtf8() && encoding_ != InputEncoding::Utf8Mark)) {
        count = CountLinesInBlocks();
    } else {
        char line[4096];
        while (ReadLine(line, sizeof line)) ++count;
    }
    Rewind();
    return count;
}

namespace {

// A ReadLine with a 4096-byte buffer takes at most 4095 bytes: a line of n
// bytes before its end (LF, CR LF, a lone CR or CR CR LF) takes n / 4095 + 1
// reads, the last one holding just the line end when n is a multiple of
// 4095; a last line without an end takes n / 4095 reads, rounded up.
constexpr size_t Piece = 4095;

// The lines that end with an LF in [from, limit), which holds no CR, as the
// reads of a 4096-byte buffer take them. lineLength is the length of the line
// under way: its bytes before `from` on entry, before `limit` on return.
uint32_t CountLfLines(const char* from, const char* limit, size_t& lineLength) {
    const ptrdiff_t n = limit - from;
    uint32_t count = 0;
    ptrdiff_t start = -ptrdiff_t(lineLength);   // where the line under way began, from `from`
    auto lineEnd = [&](ptrdiff_t at) {
        count += uint32_t((at - start) / ptrdiff_t(Piece) + 1);
        start = at + 1;
    };
    ptrdiff_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: only the first LF of a block can end a line
    // of 16 bytes or more; the others end a line each.
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        if (mask == 0) continue;
        lineEnd(i + __builtin_ctz(mask));
        mask &= mask - 1;
        if (mask != 0) {
            count += uint32_t(__builtin_popcount(mask));
            start = i + (31 - __builtin_clz(mask)) + 1;
        }
    }
#endif
    for (; i < n; ++i)
        if (from[i] == '\n') lineEnd(i);
    lineLength = size_t(n - start);
    return count;
}

// Counts the reads of a stretch of the file given block by block.
class ReadCounter {
public:
    void Add(const char* p, const char* end);
    // The count once the stretch is over, its last line included.
    uint32_t Total() const {
        uint32_t total = count_;
        if (cut_ == Cut::CrCr) ++total;   // the stretch ends with two lone CRs
        if (lineLength_ > 0) total += uint32_t((lineLength_ + Piece - 1) / Piece);
        return total;
    }

private:
    uint32_t count_ = 0;
    size_t lineLength_ = 0;   // bytes of the current line in earlier blocks
    // A line end that the last block cut: after a CR (an LF, or a CR and an
    // LF, may follow), or after a lone CR and a CR (an LF may follow).
    enum class Cut { None, Cr, CrCr } cut_ = Cut::None;
};

void ReadCounter::Add(const char* p, const char* end) {
    if (p == end) return;
    // After a CR that ended a line: the LF of CR LF, or the CR LF of
    // CR CR LF, belongs to that line end.
    auto afterCr = [&] {
        if (p == end) {
            cut_ = Cut::Cr;
        } else if (*p == '\n') {
            ++p;
        } else if (*p == '\r') {
            if (p + 1 == end) {
                cut_ = Cut::CrCr;
                p = end;
            } else if (p[1] == '\n') {
                p += 2;
            }
            // Otherwise that CR ends an empty line of its own.
        }
    };
    const Cut was = cut_;
    cut_ = Cut::None;
    if (was == Cut::CrCr) {
        if (*p == '\n') {
            ++p;
        } else {
            ++count_;   // the second CR ended an empty line
            afterCr();
        }
    } else if (was == Cut::Cr) {
        afterCr();
    }
    // The next CR is searched once and kept until a line passes it; the
    // lines before it end with LFs and are counted in one sweep.
    const char* cr = nullptr;
    bool crKnown = false;
    while (p < end) {
        if (!crKnown || (cr && cr < p)) {
            cr = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
            crKnown = true;
        }
        const char* limit = cr ? cr : end;
        count_ += CountLfLines(p, limit, lineLength_);
        if (!cr) break;
        count_ += uint32_t(lineLength_ / Piece + 1);   // the line the CR ends
        lineLength_ = 0;
        p = cr + 1;
        afterCr();
    }
}

// Reads [from, to) of a file block by block into buf (to < 0: up to the end
// of the file) and counts its reads. False after a read error.
bool CountStretch(int fd, int64_t from, int64_t to, char* buf, size_t cap, ReadCounter& counter) {
    int64_t at = from;
    while (to < 0 || at < to) {
        const size_t want = to < 0 ? cap : size_t(std::min<int64_t>(int64_t(cap), to - at));
        const ssize_t n = ::pread(fd, buf, want, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        counter.Add(buf, buf + n);
        at += n;
    }
    return true;
}

}  // namespace

GedcomFile::CountSplitting GedcomFile::CountSplit;

uint32_t GedcomFile::CountLinesInBlocks() {
    // A large file is counted in two halves at once, the second one on a
    // second thread. The halves meet right after an LF near the middle: a
    // line starts there with nothing carried over (an LF ends a line end,
    // whether LF, CR LF or CR CR LF), so their counts add up.
    const int fd = ::fileno(file_);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > dataStart_ &&
        uint64_t(st.st_size - dataStart_) >= CountSplit.minBytes) {
        const int64_t size = st.st_size - dataStart_;
        const int64_t search =
            dataStart_ + (CountSplit.searchFrom >= 0 ? std::min(CountSplit.searchFrom, size) : size / 2);
        const ssize_t n = ::pread(fd, buffer_, sizeof buffer_, off_t(search));
        const void* lf = n > 0 ? std::memchr(buffer_, '\n', size_t(n)) : nullptr;
        if (lf) {
            const int64_t seam = search + (static_cast<const char*>(lf) - buffer_) + 1;
            ReadCounter first, second;
            bool secondRead = false;
            try {
                std::thread other([&] {
                    std::unique_ptr<char[]> buf(new (std::nothrow) char[BufferSize]);
                    secondRead = buf && CountStretch(fd, seam, -1, buf.get(), BufferSize, second);
                });
                const bool firstRead = CountStretch(fd, dataStart_, seam, buffer_, sizeof buffer_, first);
                other.join();
                // A read error ends the count where it happened, as a read
                // of the whole file in order would.
                if (!firstRead) return first.Total();
                if (secondRead) return first.Total() + second.Total();
            } catch (const std::system_error&) {
                // No second thread: counted on this one.
            }
            if (!SeekRaw(dataStart_)) return 0;
        }
    }
    ReadCounter counter;
    for (;;) {
        const size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
        if (n == 0) break;
        counter.Add(buffer_, buffer_ + n);
    }
    return counter.Total();
}
