#include "passes/DBCreateIndex.h"

#include <cstring>

#include "passes/PassSupport.h"
#include "run/Run.h"
#include "sort/SortRoutines.h"

namespace {
const char* const Caption = "DBCreateIndex::CreateIndex";
}

bool DBCreateIndex::Run() {
    if (!CreateIndex()) return false;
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
    while (std::fgets(line, sizeof line, in)) {
        if (!ProgressTick(ctx_)) break;
        const char* columns[6] = {"", "", "", "", "", ""};
        char* cursor = line;
        for (int i = 0; i < 6; ++i) {
            char* p = NextField(cursor);
            if (*p == '\n') break;
            columns[i] = p;
        }
        TerminateFields(line);
        const char* mark = columns[4];
        const char* flag = (*mark != '\0' && std::strcmp(mark, "A") != 0) ? "1" : "0";
        if (std::fprintf(index, "%s\t%u\t%s\n", columns[5], unsigned(Counters.IndexEntries), flag) < 0) {
            ReportFileError(Caption, indexPath, 1);
            error = true;
            break;
        }
        ++Counters.IndexEntries;
    }
    if (!error && !ctx_.CancelFlag && std::ferror(in)) {
        ReportFileError(Caption, TempFilePath(ctx_, TmpIndividuals), 0);
        error = true;
    }
    CloseTempFile(TmpIndividuals);
    if (!CloseTempFile(TmpIndex) && !error) {
        ReportFileError(Caption, indexPath, 1);
        error = true;
    }
    return FinishStep(ctx_, error);
}
