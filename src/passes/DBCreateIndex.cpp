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
    char line[PassLineSize];
    FieldList fields;
    // Both streams belong to this pass alone: no stream locking.
    while (fgets_unlocked(line, sizeof line, in)) {
        if (!ProgressTick(ctx_)) break;
        SplitFields(line, fields);
        const char* mark = fields[IndiColumn::AltNames];
        const char* flag = (*mark != '\0' && std::strcmp(mark, "A") != 0) ? "1" : "0";
        char number[12];
        NumberText(unsigned(Counters.IndexEntries), number);
        FieldList indexLine;
        indexLine[IndexColumn::XRef] = fields[IndiColumn::XRef];
        indexLine[IndexColumn::Entry] = number;
        indexLine[IndexColumn::AltNameFlag] = flag;
        if (!WriteFields(index, indexLine, ColumnCount<IndexColumn>)) {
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
