#include "passes/DBCreateIndex.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "passes/PassSupport.h"
#include "run/Logs.h"
#include "run/Run.h"
#include "sort/SortRoutines.h"

namespace {
const char* const Caption = "DBCreateIndex::CreateIndex";
// Lines of the index between two steps of the index sort's progress.
constexpr uint32_t SortStepLines = 40;
}  // namespace

// The index lines in memory: each identifier's text (terminated) in one
// block, and per line its first eight bytes as a number, where its text
// lies, its flag and its entry number. Ordered by the identifier's unsigned
// bytes (a shorter one ahead of a longer one it begins), then the flag
// (main line first), then the entry number: the order DBIndiRefSwap searches.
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

    const char* Text(const Line& l) const { return text_.data() + l.text; }
    std::vector<Line>& Lines() { return lines_; }

private:
    std::vector<char> text_;
    std::vector<Line> lines_;
};

const char* DBCreateIndex::TooFewNamesText() {
    return "Error: the GEDCOM file holds fewer than two names to index.   \n"
           "A database needs at least two: two people, or one person with two names.\n";
}

bool DBCreateIndex::Run() {
    if (!CreateIndex()) return false;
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

bool DBCreateIndex::CreateIndex() {
    longestStretch_ = 0;
    SetProgressRange(ctx_, Counters.Individuals / 100 + 1);
    std::FILE* in = OpenTempFile(ctx_, TmpIndividuals, "r", Caption);
    if (!in) return FinishStep(ctx_, true);
    std::FILE* index = OpenTempFile(ctx_, TmpIndex, "w", Caption);
    if (!index) {
        CloseTempFile(TmpIndividuals);
        return FinishStep(ctx_, true);
    }
    const std::string indexPath = TempFilePath(ctx_, TmpIndex);

    Counters.IndexEntries = 0;
    bool error = false;
    OrderedIndex ordered;
    LineReader reader(in);
    FieldList fields;
    static_assert(int(IndiColumn::AltNames) < int(IndiColumn::XRef));
    constexpr int Needed = int(IndiColumn::XRef);
    try {
        while (char* line = reader.Next()) {
            if (!ProgressTick(ctx_)) break;
            // Only the columns up to the identifier matter here.
            SplitLeadingFields(line, fields, Needed);
            const char* mark = fields[IndiColumn::AltNames];
            const bool alternate = *mark != '\0' && !(mark[0] == 'A' && mark[1] == '\0');
            const char* xref = fields[IndiColumn::XRef];
            ordered.Add(xref, std::strlen(xref), Counters.IndexEntries, alternate);
            ++Counters.IndexEntries;
        }
    } catch (const std::bad_alloc&) {
        // No room for the index in memory: it cannot be put in order.
        ctx_.view().ShowMessage(SortRoutines::NoMemoryText(), "SortRoutines", MessageIcon::Error);
        AddLogEntry(SortRoutines::NoMemoryText());
        error = true;
    }
    if (!error && !ctx_.CancelFlag && std::ferror(in)) {
        ReportFileError(Caption, TempFilePath(ctx_, TmpIndividuals), FileErrorKind::Access);
        error = true;
    }
    CloseTempFile(TmpIndividuals);
    if (!error && !ctx_.CancelFlag) error = !WriteOrdered(ordered, index, indexPath) && !ctx_.CancelFlag;
    if (!CloseTempFile(TmpIndex) && !error && !ctx_.CancelFlag) {
        ReportFileError(Caption, indexPath, FileErrorKind::Writing);
        error = true;
    }
    return FinishStep(ctx_, error);
}

bool DBCreateIndex::WriteOrdered(OrderedIndex& index, std::FILE* out, const std::string& path) {
    using Line = OrderedIndex::Line;
    std::vector<Line>& lines = index.Lines();
    auto before = [&index](const Line& a, const Line& b) { return index.Before(a, b); };
    // Blocks sorted one at a time, the window looked at after each; the
    // blocks are then merged as the lines are written.
    const std::size_t count = lines.size();
    std::vector<std::size_t> next, end;
    for (std::size_t from = 0; from < count; from += SortBlockLines) {
        const std::size_t to = std::min(count, from + SortBlockLines);
        std::sort(lines.begin() + std::ptrdiff_t(from), lines.begin() + std::ptrdiff_t(to), before);
        next.push_back(from);
        end.push_back(to);
        if (!Look(uint32_t(to - from))) return false;
    }
    // A heap of the blocks by their next line, the first line on top.
    std::vector<uint32_t> heap;
    for (uint32_t b = 0; b < next.size(); ++b) heap.push_back(b);
    auto later = [&](uint32_t a, uint32_t b) { return before(lines[next[b]], lines[next[a]]); };
    std::make_heap(heap.begin(), heap.end(), later);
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
    uint32_t written = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const uint32_t b = heap.back();
        const Line& l = lines[next[b]];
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
        if (++next[b] < end[b]) std::push_heap(heap.begin(), heap.end(), later);
        else heap.pop_back();
        if (++written == MergePumpLines) {
            if (!Look(written)) return false;
            written = 0;
        }
    }
    if (used > 0 && !flush()) return false;
    longestStretch_ = std::max(longestStretch_, written);
    return true;
}
