#pragma once
// The conversion run: the four stages and the routines they share for
// progress, cancellation and clean-up.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/RunContext.h"

// String-table ids of the status texts.
enum StatusId {
    IdsSelectFile = 1054, IdsVersion = 1055, IdsProcessing = 1056, IdsCanceled = 1057,
    IdsSuccessful = 1058, IdsChooseName = 1059, IdsFatal = 1060,
    IdsDataWarning = 1061, IdsVersionWarning = 1062
};
// The text of a string-table entry ("" for an unknown id).
const char* StringText(int id);

// The four stages of a run; tests replace them with stubs.
struct RunStages {
    std::function<bool(RunContext&)> Parse;
    std::function<bool(RunContext&)> Sort;
    std::function<bool(RunContext&)> Database;
    std::function<bool(RunContext&)> Install;
};
const RunStages& DefaultStages();

void RunConversion(RunContext& ctx, const RunStages& stages = DefaultStages());

// Wall time and processor time of each stage and of each pass of the
// database stage during the last run, in the order they ended (a pass before
// its stage). RunConversion empties the list when it starts.
struct StageTiming {
    std::string Name;   // "Parse", "Sort", "Database", "Install", or the pass's class name
    int Level = 0;      // 0 a stage, 1 a pass of the database stage
    double Seconds = 0;
    double CpuSeconds = 0;   // user and system time of the process
};
extern std::vector<StageTiming> StageTimings;

bool ParseStage(RunContext& ctx);
// After the parse: a database that would need more records than its header
// can count (judged from the counters, never refusing one that fits) ends
// the run at once with a fatal error, instead of after the sort and the
// passes. True when the database may fit.
bool CheckRecordLimit(RunContext& ctx);
bool SortStage(RunContext& ctx);
bool DatabaseStage(RunContext& ctx);
bool PdbInstallFile(RunContext& ctx);

// Pumps pending events; false (after the cancel notice when showCancelNotice)
// when the run was canceled, else advances the bar one step.
bool StepProgress(RunContext& ctx, int showCancelNotice);
void PumpMessages(RunContext& ctx);
void SetProgressRange(RunContext& ctx, uint32_t steps);
void SetStageText(RunContext& ctx, const std::string& text);
void SetStatusText(RunContext& ctx, int stringId);
void RemoveTempFiles(RunContext& ctx, int closeInput);
// The progress range of the database stage's passes, from the counters.
uint32_t DatabaseProgressTotal(const RunContext& ctx);
uint16_t EstimateDatabaseSize(const RunContext& ctx, const std::string& databaseName);

// The file a run would write or delete that is the GEDCOM file itself (the
// same file under any name), or "" when there is none. A run must not start
// then: it would write over the file it is reading.
std::string RunFileAtGedcomPath(const RunContext& ctx);
// The message for such a clash, captioned "File Selection Error".
std::string RunFileClashText(const RunContext& ctx, const std::string& runFile);

