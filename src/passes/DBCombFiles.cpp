#include "passes/DBCombFiles.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "passes/PassSupport.h"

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

// Counts the lines of what is written to a part the way the database writer
// reads them back (CombinedLineEnd).
class LineCounter {
public:
    void Add(const char* p, std::size_t n) {
        while (n > 0) {
            const std::size_t take = CombinedLineEnd(p, n, pending_);
            if (take == 0) {
                pending_ += n;
                return;
            }
            ++lines_;
            pending_ = 0;
            p += take;
            n -= take;
        }
    }
    // A last line without its newline has been written.
    bool Unfinished() const { return pending_ > 0; }
    uint32_t Lines() const { return lines_; }

private:
    std::size_t pending_ = 0;
    uint32_t lines_ = 0;
};

}  // namespace

bool DBCombFiles::CombineFiles() {
    ctx_.CombinedPartLines.clear();
    ctx_.CombinedPartOffsets.clear();
    std::vector<uint32_t> partLines;
    std::vector<uint64_t> partOffsets;
    const std::string combinedPath = TempFilePath(ctx_, TmpCombined);
    std::FILE* out = OpenTempFile(ctx_, TmpCombined, "w", Caption);
    bool error = out == nullptr;
    std::unique_ptr<char[]> line(new char[CombinedLineLimit]);

    for (const Part& part : Parts) {
        if (error) break;
        std::FILE* in = OpenTempFile(ctx_, part.file, "r", Caption);
        if (!in) {
            error = true;
            break;
        }
        // Skipping is the state "inside the first column of a line"; a line
        // longer than the buffer arrives in several pieces.
        bool lineStart = true;
        bool skipping = false;
        LineCounter counter;
        partOffsets.push_back(uint64_t(std::max(0L, std::ftell(out))));
        // The streams belong to this pass alone: no stream locking.
        while (fgets_unlocked(line.get(), CombinedLineLimit, in)) {
            char* p = line.get();
            std::size_t total = std::strlen(p);
            if (lineStart && part.dropFirstColumn) skipping = true;
            if (skipping) {
                // Past the tab, or on the newline (a line without a tab
                // becomes an empty line); a piece that ends inside the first
                // column leaves the rest of it to the next piece.
                p += std::strcspn(p, "\t\n");
                if (*p == '\t') {
                    ++p;
                    skipping = false;
                } else if (*p == '\n') {
                    skipping = false;
                }
            }
            lineStart = total > 0 && line[total - 1] == '\n';
            std::size_t len = total - std::size_t(p - line.get());
            if (len > 0 && fwrite_unlocked(p, 1, len, out) != len) {
                ReportFileError(Caption, combinedPath, FileErrorKind::Writing);
                error = true;
                break;
            }
            counter.Add(p, len);
        }
        if (!error && std::ferror(in)) {
            // A read error is not the end of the file: stop combining here.
            ReportFileError(Caption, TempFilePath(ctx_, part.file), FileErrorKind::Access);
            error = true;
        }
        if (error) break;
        // The marker is a line of its own even after a last line without
        // its newline. The part must be on disk before its source file goes.
        const char* lineEnd = counter.Unfinished() ? "\n" : "";
        counter.Add(lineEnd, std::strlen(lineEnd));
        partLines.push_back(counter.Lines());
        if (std::fprintf(out, "%s%s\n", lineEnd, EndOfPartMarker) < 0 || std::fflush(out) != 0) {
            ReportFileError(Caption, combinedPath, FileErrorKind::Writing);
            error = true;
            break;
        }
        CloseTempFile(part.file);
        std::remove(TempFilePath(ctx_, part.file).c_str());
    }

    for (const Part& part : Parts) CloseTempFile(part.file);
    if (out && !CloseTempFile(TmpCombined) && !error) {
        ReportFileError(Caption, combinedPath, FileErrorKind::Writing);
        error = true;
    }
    std::remove(TempFilePath(ctx_, TmpIndex).c_str());
    if (error) {
        ctx_.FatalFlag = 1;
        return false;
    }
    ctx_.CombinedPartLines = partLines;
    ctx_.CombinedPartOffsets = partOffsets;
    return true;
}
