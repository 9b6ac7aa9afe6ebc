#include "app/StartConversion.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/InstallLib.h"
#include "gedcom/GedcomFile.h"
#include "gedcom/GedcomStart.h"
#include "gedcom/GedzipInput.h"
#include "run/Helpers.h"
#include "run/Logs.h"
#include "run/ProgramDirLock.h"
#include "run/ProgramPaths.h"
#include "run/ProgramState.h"
#include "run/ResultCodes.h"
#include "run/Run.h"
#include "run/RunFileNames.h"

namespace {

constexpr const char* StartCaption = "CKinloomPCDlg::OnStart";
constexpr const char* FileSelectionCaption = "File Selection Error";

// A fatal error of the Start command: shown and logged.
void StartError(RunContext& ctx, const std::string& text) {
    ctx.view().ShowMessage(text, StartCaption, MessageIcon::Error);
    AddLogEntry(text);
}

// The GEDCOM file must be a regular file, and none of the files the run
// writes. A directory, a pipe or a device is refused before anything opens
// it: reading a pipe would wait for a writer that never comes.
bool CheckGedcomFile(RunContext& ctx) {
    std::string text;
    if (!IsRegularFile(ctx.GedcomPath)) {
        struct stat st {};
        const bool exists = !ctx.GedcomPath.empty() && ::stat(ctx.GedcomPath.c_str(), &st) == 0;
        text = FormatText(exists ? "File %s is not a regular file" : "File %s does not exist", ctx.GedcomPath);
    } else if (const std::string clash = RunFileAtGedcomPath(ctx); !clash.empty()) {
        text = RunFileClashText(ctx, clash);
    } else {
        return true;
    }
    ctx.view().ShowMessage(text, FileSelectionCaption, MessageIcon::Warning);
    ctx.view().FocusGedcomPath();
    return false;
}

// A file that does not begin with a level-0 HEAD line (an empty one, a
// database, any other text) is refused before any question is asked; a
// GEDZIP archive is judged by its gedcom.ged.
bool CheckGedcomStartOf(RunContext& ctx) {
    const int code = CheckGedcomStart(ctx.GedcomPath);
    if (code == CodeOk) return true;
    ReportErrorCode(code);
    AddLogEntry(ErrorCodeText(code));
    ctx.view().FocusGedcomPath();
    return false;
}

// A database of the same name waiting for the user is replaced only when the
// user agrees. It stays where it is until the install step replaces it in
// one rename, so a run that fails or is canceled leaves it queued.
bool ConfirmOverwrite(RunContext& ctx) {
    if (!IsRegularFile(DeliveredDatabasePath(ctx))) return true;
    const std::string& shown = ctx.OutputPath.empty() ? ctx.Options.DatabaseName : ctx.OutputPath;
    return ctx.view().AskYesNo(
        FormatText("Database file %s already exists!   \nWould you like to overwrite it?", shown),
        "Confirm File Overwrite");
}

// How often a run waiting for the program folder looks at its lock again;
// the window's events and Cancel are handled in between.
constexpr auto LockPollInterval = std::chrono::milliseconds(50);

// A failure before the run holds the program folder's lock: shown, not
// logged, as another run may be writing the run log.
void Refuse(RunContext& ctx, const std::string& text) {
    ctx.view().ShowMessage(text, StartCaption, MessageIcon::Error);
}

// Takes the program folder's lock for the run, waiting while another run
// holds it. Gives Finished once the lock is held, else the outcome of the
// Start command: a folder others may write or a lock that cannot be taken
// (Failed), a run that would wait with WaitForProgramDir off (Failed), or
// Cancel pressed while waiting (Canceled).
StartResult LockProgramDir(RunContext& ctx, ProgramDirLock& lock) {
    if (!lock.Open(ctx.ProgramDir)) {
        Refuse(ctx, FormatText("Fatal Error opening folder %s    ", ctx.ProgramDir));
        return StartResult::Failed;
    }
    // Another user could rename files of their own over the run's files
    // there, between two steps of the run.
    if (lock.OthersMayWrite()) {
        Refuse(ctx, FormatText("The folder %s can be changed by other users, who could replace the files "
                                   "of a conversion there.\nUse a folder that only you can write, or one with "
                                   "the sticky bit (chmod +t).",
                                   ctx.ProgramDir));
        return StartResult::Failed;
    }
    ProgramDirLock::Attempt attempt = lock.TryLock();
    if (attempt == ProgramDirLock::Attempt::Busy && !ctx.WaitForProgramDir) {
        Refuse(ctx, FormatText("Another conversion in %s has not finished; not waiting for it.", ctx.ProgramDir));
        return StartResult::Failed;
    }
    if (attempt == ProgramDirLock::Attempt::Busy) {
        RunView& view = ctx.view();
        view.ShowProgressPanel();
        SetStageText(ctx, WaitingForFolderText(ctx.ProgramDir));
        view.SetCancelEnabled(true);
        view.EnableInputs(false);
        for (;;) {
            view.PumpMessages();
            if (ctx.CancelFlag) break;
            attempt = lock.TryLock();
            if (attempt != ProgramDirLock::Attempt::Busy) break;
            std::this_thread::sleep_for(LockPollInterval);
        }
        view.SetCancelEnabled(false);
        SetStageText(ctx, "");
        view.EnableInputs(true);
        if (ctx.CancelFlag) {
            SetStatusText(ctx, IdsCanceled);
            view.RunEnded();
            return StartResult::Canceled;
        }
    }
    if (attempt != ProgramDirLock::Attempt::Taken) {
        Refuse(ctx, FormatText("Fatal Error locking folder %s    ", ctx.ProgramDir));
        return StartResult::Failed;
    }
    return StartResult::Finished;
}

StartResult Run(RunContext& ctx, const RunStages& stages, ProgramDirLock& lock) {
    if (const StartResult locked = LockProgramDir(ctx, lock); locked != StartResult::Finished) return locked;

    // A GEDZIP archive is unpacked first; the run reads its gedcom.ged.
    std::string inputPath;
    if (!PrepareGedcomInput(ctx, inputPath)) return StartResult::Failed;
    if (inputPath != ctx.GedcomPath && Program().afterRunStep) Program().afterRunStep("Unpack");
    if (!GedcomInput.Open(inputPath)) {
        StartError(ctx, FormatText("Fatal Error DLG1 opening %s    ", ctx.GedcomPath));
        return StartResult::Failed;
    }
    Counters.TotalLines = GedcomInput.CountLines();

    // Every file of the run is addressed through ProgramDir, so the working
    // directory is left alone.
    if (!OpenErrLog(ctx)) {
        StartError(ctx, FormatText("Fatal Error #DLG2 opening %s    ", ErrLogName));
        return StartResult::Failed;
    }

    const bool finished = RunConversion(ctx, stages);
    ctx.view().RunEnded();
    CloseErrLog();
    DataWarningPrompt(ctx, [&ctx](const std::string& path) { return ctx.view().ShowFile(path); });
    ctx.view().FocusGedcomPath();
    if (!ReopenRunLog()) {
        StartError(ctx, FormatText("Fatal Error DLG3 opening %s    ", RunLogName));
        ctx.FatalFlag = 1;
    }
    if (ctx.CancelFlag) return StartResult::Canceled;
    if (ctx.FatalFlag) return StartResult::Failed;
    return finished ? StartResult::Finished : StartResult::Failed;
}

}  // namespace

std::string DeliveredDatabasePath(const RunContext& ctx) {
    return ctx.OutputPath.empty() ? ctx.UserInstallDir + DatabaseFileName(ctx.Options.DatabaseName)
                                  : ctx.OutputPath;
}

StartResult StartConversion(RunContext& ctx, OptionsModel& model, const RunStages& stages) {
    ctx.FatalFlag = 0;
    ctx.CancelFlag = 0;
    {
        const std::string& path = model.Options.GedcomPath;
        const size_t slash = path.find_last_of('/');
        ctx.GedcomFileName = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // A maximum of 0, an empty database name, the exchange and the trimmed
    // path; a name that cannot be part of a file name stops here.
    if (!model.ApplyStartRules()) return StartResult::NameRefused;
    ctx.Options = model.Options;
    ctx.GedcomPath = model.Options.GedcomPath;

    if (!CheckGedcomFile(ctx)) return StartResult::FileRefused;

    // A front end that has not opened the run log at start-up (the command
    // line) has it opened here, once the inputs are known to be usable.
    if (!RunLogIsOpen() && (!MakeDirectories(ctx.ProgramDir) || !OpenRunLogAtStartUp(ctx.ProgramDir))) {
        ctx.view().ShowMessage(FormatText("Problem opening %s    ", RunLogName), "CKinloomPCDlg::OnInitDialog",
                               MessageIcon::Error);
        return StartResult::Failed;
    }

    if (!CheckGedcomStartOf(ctx)) return StartResult::FileRefused;
    if (!ConfirmOverwrite(ctx)) return StartResult::Declined;

    // Released when the command ends, after the run log was reopened and
    // the unpacked file removed.
    ProgramDirLock lock;
    const StartResult result = Run(ctx, stages, lock);
    GedcomInput.Close();
    if (lock.Held()) RemoveUnpackedGedcom(ctx);
    return result;
}

bool OpenRunLogAtStartUp(const std::string& programDir) {
    ProgramDirLock lock;
    const bool locked = lock.Open(programDir) && lock.TryLock() == ProgramDirLock::Attempt::Taken;
    return OpenRunLog(programDir, locked);
}
