#include "passes/DBCombFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "passes/PassSupport.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {

const char* const Caption = "DBCombFiles::CombineFiles";

struct Part {
    int file;
    bool dropFirstColumn;   // the record's own identifier (of a child line, its family's)
};

// The part of a file by its layout, which says whether its first column goes.
template <ColumnLayout E>
constexpr Part PartOf() {
    static_assert(FileLayout<E>::CombinedDrop == 0 || FileLayout<E>::CombinedDrop == 1);
    return {FileLayout<E>::File, FileLayout<E>::CombinedDrop == 1};
}

const Part Parts[] = {
    PartOf<GeneralColumn>(),      PartOf<IndiColumn>(), PartOf<EventColumn>(), PartOf<CitationColumn>(),
    PartOf<RepoCitationColumn>(), PartOf<FamColumn>(),  PartOf<ChildColumn>(), PartOf<SourceColumn>(),
    PartOf<RepoColumn>(),         PartOf<NoteColumn>(),
};
constexpr int PartCount = int(sizeof Parts / sizeof Parts[0]);

// Cuts what is written to a part into the lines of the combined stream
// (CombinedLineEnd) and hands each to the sink; a line that arrives in
// several pieces is gathered first.
class LineCutter {
public:
    explicit LineCutter(CombinedLineSink& sink) : sink_(sink) {}

    // False when the sink stopped.
    bool Add(const char* p, std::size_t n) {
        // A whole line in one piece, the usual case: the piece is an fgets
        // line (one newline, at its end, at most CombinedLinePiece bytes).
        if (pending_.empty() && n > 0 && n <= CombinedLinePiece && p[n - 1] == '\n') {
            ++lines_;
            return sink_.Line(p, n);
        }
        while (n > 0) {
            const std::size_t take = CombinedLineEnd(p, n, pending_.size());
            if (take == 0) {
                pending_.append(p, n);
                return true;
            }
            ++lines_;
            if (pending_.empty()) {
                if (!sink_.Line(p, take)) return false;
            } else {
                pending_.append(p, take);
                if (!Flush()) return false;
            }
            p += take;
            n -= take;
        }
        return true;
    }
    // The part ends: a last line without its newline gets one.
    bool End() {
        if (!pending_.empty()) {
            pending_ += '\n';
            ++lines_;
            if (!Flush()) return false;
        }
        return sink_.EndPart();
    }
    uint32_t Lines() const { return lines_; }

private:
    bool Flush() {
        const bool more = sink_.Line(pending_.data(), pending_.size());
        pending_.clear();
        return more;
    }

    CombinedLineSink& sink_;
    std::string pending_;
    uint32_t lines_ = 0;
};

// Reads a file in large blocks and hands out its pieces where they lie, as
// fgets into CombinedLineLimit bytes would read them: up to and with a
// newline, at most CombinedLinePiece characters. A piece's text ends at its
// first zero byte: what follows is lost, as after fgets and strlen.
class PieceReader {
public:
    explicit PieceReader(std::FILE* in) : in_(in), block_(new char[BlockSize]) {}

    // The next piece, valid until the next call; false at the end of the
    // file or on a read error (ferror tells which).
    bool Next(const char*& text, std::size_t& length) {
        for (;;) {
            const std::size_t have = end_ - begin_;
            const char* from = block_.get() + begin_;
            const void* newline = std::memchr(from, '\n', std::min(have, CombinedLinePiece));
            std::size_t take = newline ? std::size_t(static_cast<const char*>(newline) - from) + 1
                               : have >= CombinedLinePiece ? CombinedLinePiece
                               : atEnd_                    ? have
                                                           : 0;
            if (take > 0) {
                // The first zero byte at or after the piece, searched once
                // per block where there is none.
                if (zeroAt_ == SIZE_MAX || zeroAt_ < begin_) {
                    const void* zero = std::memchr(from, '\0', have);
                    zeroAt_ = zero ? begin_ + std::size_t(static_cast<const char*>(zero) - from) : end_;
                }
                text = from;
                length = zeroAt_ < begin_ + take ? zeroAt_ - begin_ : take;
                begin_ += take;
                return true;
            }
            if (atEnd_) return false;
            // Keep the unfinished piece and fill the block behind it.
            std::memmove(block_.get(), from, have);
            begin_ = 0;
            end_ = have;
            zeroAt_ = SIZE_MAX;
            const std::size_t n = std::fread(block_.get() + have, 1, BlockSize - have, in_);
            end_ += n;
            if (n == 0) {
                if (std::ferror(in_)) return false;
                atEnd_ = true;
            }
        }
    }

private:
    static constexpr std::size_t BlockSize = std::size_t(1) << 18;
    std::FILE* in_;
    std::unique_ptr<char[]> block_;
    std::size_t begin_ = 0, end_ = 0;
    // Where the block's first zero byte at or after begin_ is (end_: none);
    // SIZE_MAX or a place before begin_: to be searched.
    std::size_t zeroAt_ = SIZE_MAX;
    bool atEnd_ = false;
};

// Opens a regular file of the run for reading, never through a link, and
// without the checks and reports of OpenRunFile: for a read whose failures
// are left to the reporting read that follows. nullptr when it cannot.
std::FILE* OpenQuietly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::FILE* f = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ClearNonBlocking(fd)) f = ::fdopen(fd, "r");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    GiveStreamBuffer(f, 1 << 16);
    return f;
}

}  // namespace

DBCombFiles::PartResult DBCombFiles::SendPart(int index, CombinedLineSink& sink, bool report, uint32_t& lines) {
    const Part& part = Parts[index];
    std::FILE* in = report ? OpenTempFile(ctx_, part.file, "r", Caption) : OpenQuietly(TempFilePath(ctx_, part.file));
    if (!in) return PartResult::Failed;
    PieceReader reader(in);
    LineCutter cutter(sink);
    // Skipping is the state "inside the first column of a line"; a line
    // longer than a piece arrives in several.
    bool lineStart = true;
    bool skipping = false;
    bool more = true;
    const char* piece;
    std::size_t total;
    while (more && reader.Next(piece, total)) {
        const char* p = piece;
        const char* const end = piece + total;
        if (lineStart && part.dropFirstColumn) skipping = true;
        if (skipping) {
            // Past the tab, or on the newline (a line without a tab becomes
            // an empty line); a piece that ends inside the first column
            // leaves the rest of it to the next piece.
            while (p < end && *p != '\t' && *p != '\n') ++p;
            if (p < end && *p == '\t') {
                ++p;
                skipping = false;
            } else if (p < end) {
                skipping = false;
            }
        }
        lineStart = total > 0 && end[-1] == '\n';
        const std::size_t len = std::size_t(end - p);
        if (len > 0) more = cutter.Add(p, len);
    }
    // A read error is not the end of the file: stop combining here.
    const bool readError = more && std::ferror(in);
    if (report) {
        CloseTempFile(part.file);
    } else {
        CloseStream(in);
    }
    if (!more) return PartResult::Stopped;
    if (readError) {
        if (report) ReportFileError(Caption, TempFilePath(ctx_, part.file), FileErrorKind::Access);
        return PartResult::Failed;
    }
    if (!cutter.End()) return PartResult::Stopped;
    lines = cutter.Lines();
    return PartResult::Done;
}

void DBCombFiles::ReadNotesAhead(CombinedLineSink& sink) {
    uint32_t lines = 0;
    SendPart(PartCount - 1, sink, false, lines);
}

bool DBCombFiles::CombineFiles(CombinedLineSink& sink) {
    ctx_.CombinedPartLines.clear();
    std::vector<uint32_t> partLines;
    PartResult result = PartResult::Done;
    for (int i = 0; i < PartCount && result == PartResult::Done; ++i) {
        uint32_t lines = 0;
        result = SendPart(i, sink, true, lines);
        if (result != PartResult::Done) break;
        partLines.push_back(lines);
        std::remove(TempFilePath(ctx_, Parts[i].file).c_str());
    }
    for (const Part& part : Parts) CloseTempFile(part.file);
    std::remove(TempFilePath(ctx_, TmpIndex).c_str());
    if (result == PartResult::Failed) ctx_.FatalFlag = 1;
    if (result != PartResult::Done) return false;
    ctx_.CombinedPartLines = partLines;
    return true;
}
