#include "passes/DBCreateIndex.h"

#include <cstring>

#include "passes/PassSupport.h"
#include "run/Logs.h"
#include "run/Run.h"
#include "sort/SortRoutines.h"

namespace {
const char* const Caption = "DBCreateIndex::CreateIndex";
}

const char* DBCreateIndex::TooFewNamesText() {
    return "Error: the GEDCOM file holds fewer than two names to index.   \n"
           "A database needs at least two: two people, or one person with two names.\n";
}

bool DBCreateIndex::Run() {
    if (!CreateIndex()) return false;
    if (Counters.IndexEntries < 2) {
        // The index sort refuses such an index too; the user learns why here.
        ctx_.FatalFlag = 1;
        ctx_.view().ShowMessage(TooFewNamesText(), "DBCreateIndex::Run", MessageIcon::Error);
        AddLogEntry(TooFewNamesText());
        return false;
    }
    SortRoutines sort(ctx_);
    return sort.SortIndexFile();
}

bool DBCreateIndex::CreateIndex() {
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
    LineReader reader(in);
    // The index line: the identifier, the entry number and the flag.
    char out[PassLineSize + 16];
    FieldList fields;
    static_assert(int(IndiColumn::AltNames) < int(IndiColumn::XRef));
    constexpr int Needed = int(IndiColumn::XRef);
    // Both streams belong to this pass alone: no stream locking.
    while (char* line = reader.Next()) {
        if (!ProgressTick(ctx_)) break;
        // Only the columns up to the identifier matter here.
        SplitLeadingFields(line, fields, Needed);
        const char* mark = fields[IndiColumn::AltNames];
        const bool alternate = *mark != '\0' && !(mark[0] == 'A' && mark[1] == '\0');
        const char* xref = fields[IndiColumn::XRef];
        const std::size_t n = std::strlen(xref);
        std::memcpy(out, xref, n);
        std::size_t used = n;
        out[used++] = '\t';
        used += std::size_t(NumberText(unsigned(Counters.IndexEntries), out + used));
        out[used++] = '\t';
        out[used++] = alternate ? '1' : '0';
        out[used++] = '\n';
        static_assert(int(IndexColumn::XRef) == 1 && int(IndexColumn::Entry) == 2 &&
                      int(IndexColumn::AltNameFlag) == 3 && ColumnCount<IndexColumn> == 3);
        if (fwrite_unlocked(out, 1, used, index) != used) {
            ReportFileError(Caption, indexPath, FileErrorKind::Writing);
            error = true;
            break;
        }
        ++Counters.IndexEntries;
    }
    if (!error && !ctx_.CancelFlag && std::ferror(in)) {
        ReportFileError(Caption, TempFilePath(ctx_, TmpIndividuals), FileErrorKind::Access);
        error = true;
    }
    CloseTempFile(TmpIndividuals);
    if (!CloseTempFile(TmpIndex) && !error) {
        ReportFileError(Caption, indexPath, FileErrorKind::Writing);
        error = true;
    }
    return FinishStep(ctx_, error);
}
