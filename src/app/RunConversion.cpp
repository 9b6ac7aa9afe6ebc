/*
 * Drives one conversion: RunConversion prepares the view, runs the parse, sort, database and
 * install stages in that order through Timed, stopping at the first that returns false, then
 * reports success with a size estimate or a canceled or fatal end and removes temporary files.
 * Stages tell why they stopped through ctx.CancelFlag and ctx.FatalFlag. Each stage and inner pass
 * adds an entry to Program().stageTimings with wall and processor seconds; DatabaseStage moves the
 * citation numbering's time back under DBSubRefNo. DefaultStages supplies the real stages; callers
 * may pass others.
 */
#include "app/RunConversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/DatabaseInstall.h"
#include "app/InstallLib.h"
#include "gedcom/GedcomParser.h"
#include "passes/CombinedPart.h"
#include "passes/DBCombFiles.h"
#include "passes/DBCountChil.h"
#include "passes/DBCreateIndex.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/DBLinkRefs.h"
#include "passes/DBSubRefNo.h"
#include "pdb/MakePDB.h"
#include "pdb/PdbHeader.h"
#include "run/Logs.h"
#include "run/RunFileNames.h"
#include "run/RunFiles.h"
#include "sort/SortKey.h"
#include "sort/SortRoutines.h"

namespace {

double ProcessCpuSeconds() {
    struct timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Example: 2 s and 500000000 ns give 2.5.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs one stage or pass and notes its wall time and processor time.
template <class Work>
bool Timed(const char* name, int level, Work&& work) {
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ProcessCpuSeconds();
    // The time is recorded even when work fails; afterRunStep runs only after a success.
    bool ok = work();
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    // Pushed after the work, so a stage's inner passes (level 1) come before its own level 0
    // entry.
    Program().stageTimings.push_back({name, level, spent.count(), ProcessCpuSeconds() - cpuStart});
    if (ok && Program().afterRunStep) Program().afterRunStep(name);
    return ok;
}

// Moves the time of work done inside the step `from` (already timed) to the
// step the work belongs to, timed before it.
void MoveTiming(const StageTiming& work, const char* from) {
    std::vector<StageTiming>& timings = Program().stageTimings;
    // The newest entry of that name, found from the end; the pointer stays valid only while
    // nothing is pushed.
    auto last = [&](const std::string& name) {
        auto it = std::find_if(timings.rbegin(), timings.rend(), [&](const StageTiming& t) { return t.name == name; });
        return it == timings.rend() ? nullptr : &*it;
    };
    StageTiming* source = last(from);
    StageTiming* target = last(work.name);
    // If either step was never timed, nothing moves.
    if (!source || !target) return;
    // Example: DBCombFiles at 5.0 s holding 1.2 s of numbering becomes 3.8 s, and DBSubRefNo gains
    // 1.2 s.
    source->seconds -= work.seconds;
    source->cpuSeconds -= work.cpuSeconds;
    target->seconds += work.seconds;
    target->cpuSeconds += work.cpuSeconds;
}

}  // namespace

const RunStages& DefaultStages() {
    static const RunStages stages{ParseStage, SortStage, DatabaseStage, PdbInstallFile};
    return stages;
}

void RemoveTempFiles(RunContext& ctx, int closeInput) {
    // Only the tables below TmpErrLog are closed and removed; the error log and any entry after it
    // stay.
    for (int i = 0; i < TmpErrLog; ++i) {
        if (TempFileTable[i].Handle) {
            std::fclose(TempFileTable[i].Handle);
            TempFileTable[i].Handle = nullptr;
        }
        // Removed even when its handle was never open.
        std::remove(TempFilePath(ctx, i).c_str());
    }
    // Only closeInput 1 closes the GEDCOM input.
    if (closeInput == 1) GedcomInput.Close();
}

void ResetRunState() {
    Program().Reset();
    GedcomInput.Close();
}

uint16_t EstimateDatabaseSize(const RunContext& ctx, const std::string& databaseName) {
    std::string path = ctx.OutputPath.empty()
                           ? ctx.UserInstallDir + DatabaseFileName(databaseName)
                           : ctx.OutputPath;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    uint8_t header[PdbHeader::Size];
    uint32_t n = 0;
    // A file shorter than the header keeps the record count at 0.
    if (std::fread(header, 1, sizeof header, f) == sizeof header) n = PdbHeader::RecordCountOf(header);
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    if (size < 0) size = 0;
    // Example: 20480 bytes and 100 records give (20480 + 1200) / 1024 = 21 K, truncated to 16
    // bits.
    return static_cast<uint16_t>((uint32_t(size) + 12 * n) / 1024);
}

bool RunConversion(RunContext& ctx, const RunStages& stages) {
    RunView& view = ctx.view();
    // Cleared so the timings hold only this run.
    Program().stageTimings.clear();
    SetStatusText(ctx, IdsProcessing);
    LogRunStatus(ctx, LogStart);
    view.ShowProgressPanel();
    // The progress bar counts hundreds of lines.
    SetProgressRange(ctx, Counters.TotalLines / 100);
    view.FocusGedcomPath();
    view.SetCancelEnabled(true);
    view.EnableInputs(false);

    // && stops at the first stage returning false; later stages are neither run nor timed.
    bool ok = Timed("Parse", 0, [&] { return stages.Parse(ctx); }) &&
              Timed("Sort", 0, [&] { return stages.Sort(ctx); }) &&
              Timed("Database", 0, [&] { return stages.Database(ctx); }) &&
              Timed("Install", 0, [&] { return stages.Install(ctx); });

    view.SetCancelEnabled(false);
    if (ok) {
        SetProgressRange(ctx, 1);
        StepProgress(ctx, 1);
        SetStageText(ctx, "GEDCOM Processing Complete");
        SetStatusText(ctx, IdsSuccessful);
        char text[64];
        std::snprintf(text, sizeof text, "Est. Database Size: %dK",
                      int(EstimateDatabaseSize(ctx, ctx.Options.DatabaseName)));
        view.SetStatusDetail(text);
        AddLogEntry("\n");
        AddLogEntry(text);
        LogRunStatus(ctx, LogFinished);
    } else {
        // When neither flag is set the status stays Canceled and nothing is logged.
        SetStatusText(ctx, IdsCanceled);
        if (ctx.CancelFlag) {
            LogRunStatus(ctx, LogCanceled);
        } else if (ctx.FatalFlag) {
            SetStatusText(ctx, IdsFatal);
            LogRunStatus(ctx, LogFatal);
            SetStageText(ctx, "Fatal Error: GEDCOM Processing Terminated");
            view.MarkStageFatal();
        }
    }
    // A cancel leaves the GEDCOM input open; a fatal error closes it; with both flags both calls
    // run.
    if (ctx.CancelFlag) RemoveTempFiles(ctx, 0);
    if (ctx.FatalFlag) RemoveTempFiles(ctx, 1);
    view.EnableInputs(true);
    return ok;
}

std::string RunFileAtGedcomPath(const RunContext& ctx) {
    std::vector<std::string> paths;
    // The run files, the working database in ProgramDir and the final destination are all checked.
    for (const std::string& name : RunFileNames()) paths.push_back(ctx.ProgramDir + name);
    const std::string pdbName = DatabaseFileName(ctx.Options.DatabaseName);
    paths.push_back(ctx.ProgramDir + pdbName);
    paths.push_back(ctx.OutputPath.empty() ? ctx.UserInstallDir + pdbName : ctx.OutputPath);
    for (const std::string& path : paths) {
        std::error_code ec;
        // The error_code form returns false for a missing path instead of throwing.
        if (std::filesystem::equivalent(ctx.GedcomPath, path, ec)) return path;
    }
    return "";
}

std::string RunFileClashText(const RunContext& ctx, const std::string& runFile) {
    return "File " + ctx.GedcomPath + " is also " + runFile +
           ", a file the conversion writes.\nMove the GEDCOM file or choose another folder.";
}

bool ParseStage(RunContext& ctx) {
    // The sort's collation tables are built meanwhile.
    CollationWarmup warmup;
    GedcomParser parser(ctx);
    int code = parser.ReadHeader();
    // Reading the header can already set either flag.
    if (ctx.CancelFlag || ctx.FatalFlag) return false;
    // A version warning asks the user; yes continues the parse, no cancels.
    if (code == ErrGedcomVersion) {
        std::string text = StringText(IdsVersionWarning);
        bool yes = ctx.view().AskYesNo(text, "GEDCOM Version Warning");
        AddLogEntry(text);
        if (!yes) {
            ctx.CancelFlag = 1;
            return false;
        }
    } else if (code != 0) {
        ctx.FatalFlag = 1;
        ReportErrorCode(code);
        return false;
    }
    SetStageText(ctx, "Parsing GEDCOM File");
    const GeneralInfo& header = parser.HeaderInfo();
    ctx.view().SetGedcomDetails(header.gedcomVersion, header.headerDate, header.sourceFileName,
                                Counters.TotalLines);
    parser.ParseGedcomFile();
    if (ctx.CancelFlag || ctx.FatalFlag) return false;
    if (!CheckRecordLimit(ctx)) return false;
    SetStageText(ctx, "");
    return true;
}

bool CheckRecordLimit(RunContext& ctx) {
    // Checked after parsing, once the counts are known.
    if (MakePDB::MinimumRecordCount(ctx) <= MakePDB::MaxRecords) return true;
    ctx.FatalFlag = 1;
    ctx.view().ShowMessage(MakePDB::TooMuchDataText(), "CKinloomPCDlg::ParseStage", MessageIcon::Error);
    AddLogEntry(MakePDB::TooMuchDataText());
    return false;
}

bool SortStage(RunContext& ctx) {
    SortRoutines sort(ctx);
    return sort.SortTempFiles();
}

uint32_t DatabaseProgressTotal(const RunContext& ctx) {
    const RunCounters& c = Counters;
    // Excluded sources and repositories add no steps.
    uint32_t s = ctx.Options.ExcludeSources ? 0 : c.Sources;
    uint32_t r = ctx.Options.ExcludeRepositories ? 0 : c.Repositories;
    // Counted in hundreds and never 0: an all-zero count gives (0 + 9) / 100 + 1 = 1.
    return (c.Notes + c.Citations + c.RepoCitations + c.Events + c.Names + s + r + 2 * c.ChildLinks +
            2 * c.IndexEntries + 3 * c.Families + 9) / 100 + 1;
}

bool DatabaseStage(RunContext& ctx) {
    SetStageText(ctx, "Creating Index");
    // The index goes from DBCreateIndex to DBIndiRefSwap in memory; its file
    // is not written.
    IndexHandOver index;
    if (!Timed("DBCreateIndex", 1, [&] { return bool(DBCreateIndex(ctx).Run(&index)); })) return false;
    SetStageText(ctx, "Creating Palm Database");
    SetProgressRange(ctx, DatabaseProgressTotal(ctx));
    // Restarts the step count for the new range.
    StepCounter = 0;
    // The three reference passes share one object: their tables are all
    // loaded before the family and individual files are rewritten, once each.
    // The rewritten individual lines go straight into the database writer as
    // its individuals part; the citations are numbered once that part has
    // been sent.
    std::optional<DBLinkRefs> links(std::in_place, ctx);
    if (!(Timed("DBIndiRefSwap", 1, [&] { return links->LinkChildren(&index); }) &&
          Timed("DBCountChil", 1, [&] { return links->CountChildren(); }) &&
          Timed("DBSubRefNo", 1, [&] { return links->RewriteFamilies(); })))
        return false;
    // The combined stream goes into the database writer as it is read; the
    // notes part is measured first, for the room of the record list.
    // DBCombFiles's time holds the individuals' rewrite and the packing,
    // MakePDB's the wait for the packing thread's last blocks, the header and
    // the list. The numbering of the citations, done in between, counts
    // under DBSubRefNo.
    MakePDB database(ctx);
    database.EarlyWriteback = !ctx.OutputPath.empty() && PlacesByLink(ctx.ProgramDir, ctx.OutputPath);
    // Filled by the second function of individuals once the numbering has run.
    StageTiming numbering{"DBSubRefNo", 1, 0, 0};
    const DBCombFiles::PartMaker individuals{
        [&](CombinedPart& part) { return links->RewriteIndividuals(part); },
        [&] {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ProcessCpuSeconds();
            const bool ok = links->NumberCitationFiles();
            // The passes' tables are not needed any more.
            links.reset();
            numbering.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            numbering.cpuSeconds = ProcessCpuSeconds() - cpuStart;
            return ok;
        }};
    const bool combined = Timed("DBCombFiles", 1, [&] {
        DBCombFiles combine(ctx);
        NotesRecordCounter notes(ctx);
        combine.ReadNotesAhead(notes);
        if (ctx.CancelFlag) return false;
        // The writer starts with a record count from the notes read ahead, before any part
        // arrives.
        database.Start(MakePDB::ExpectedRecordCount(ctx, notes.Records()));
        return combine.CombineFiles(database, &individuals);
    });
    // Run after the DBCombFiles entry exists, so its time can be moved.
    MoveTiming(numbering, "DBCombFiles");
    // MakePDB finishes only when combining succeeded.
    return combined && Timed("MakePDB", 1, [&] { return database.Finish(); });
}

bool PdbInstallFile(RunContext& ctx) {
    std::string name = DatabaseFileName(ctx.Options.DatabaseName);
    std::string path = ctx.ProgramDir + name;
    int code;
    if (!ctx.OutputPath.empty()) {
        // Keeping the database at a chosen path instead of queueing it.
        std::error_code ec;
        // Returns before the remove below, so a database already at the output path is kept.
        if (std::filesystem::equivalent(path, ctx.OutputPath, ec)) return true;   // already there
        code = PlaceDatabaseAtomically(path, ctx.OutputPath) ? 0 : -1;
    } else if (ctx.Library && ctx.Library->IsLoaded()) {
        // The library takes the database by its name.
        code = CheckRunFile(path) ? ctx.Library->InstallFile(ctx.UserName, path) : -1;
    } else {
        code = ErrLibraryNotFound;
    }
    // In every other case the working copy is removed, whether placing succeeded or not.
    std::remove(path.c_str());
    if (code != 0) {
        ctx.FatalFlag = 1;
        std::string where = ctx.OutputPath.empty() ? ctx.UserInstallDir : ctx.OutputPath;
        char text[1024];
        std::snprintf(text, sizeof text,
                      "Error: unable to move %s database into User's install folder,   \n%s\n",
                      ctx.Options.DatabaseName.c_str(), where.c_str());
        ctx.view().ShowMessage(text, "CKinloomPCDlg::PdbInstallFile", MessageIcon::Error);
        AddLogEntry(text);
        return false;
    }
    return true;
}
