#pragma once
// The conversion run: the four stages in order, their timings, and the
// clean-up after a canceled or failed run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/ProgramState.h"
#include "run/Run.h"
#include "run/RunContext.h"

// The four stages of a run; tests replace them with stubs.
struct RunStages {
    std::function<bool(RunContext&)> Parse;
    std::function<bool(RunContext&)> Sort;
    std::function<bool(RunContext&)> Database;
    std::function<bool(RunContext&)> Install;
};
const RunStages& DefaultStages();

// True when every stage succeeded.
bool RunConversion(RunContext& ctx, const RunStages& stages = DefaultStages());

// Each run notes the wall time and processor time of its stages and of the
// passes of its database stage in Program().stageTimings (run/ProgramState.h).

// The program-wide state back to how it is before a run: Program().Reset()
// and the GEDCOM input closed. For the tests and the fuzz harnesses, between
// runs.
void ResetRunState();

bool ParseStage(RunContext& ctx);
// After the parse: a database that would need more records than its header
// can count (judged from the counters, never refusing one that fits) ends
// the run at once with a fatal error, instead of after the sort and the
// passes. True when the database may fit.
bool CheckRecordLimit(RunContext& ctx);
bool SortStage(RunContext& ctx);
bool DatabaseStage(RunContext& ctx);
bool PdbInstallFile(RunContext& ctx);

// Closes and deletes the intermediate files; closeInput 1 also closes the
// GEDCOM file.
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
