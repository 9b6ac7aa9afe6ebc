#pragma once
// The Start command: the checks before a run, the overwrite question, the
// opening of the GEDCOM file and of the data-warning log, the run and what
// follows it. The window's Start button and the command line both run it,
// each through its RunView (ctx.View) and the OptionsModel it keeps.

#include <string>

#include "app/OptionsModel.h"
#include "app/RunConversion.h"
#include "run/RunContext.h"

enum class StartResult {
    Finished,      // the run delivered the database
    NameRefused,   // the database name was refused; nothing started
    FileRefused,   // the GEDCOM file is missing, not a regular file, a file of the run, or no GEDCOM file
    Declined,      // the user kept the database already waiting
    Failed,        // a fatal error before, during or after the run, or a run that did not finish
    Canceled,      // the run was canceled
};

// Runs the Start command for the options of model. The run log is opened
// (in ctx.ProgramDir) when it is not open yet; it stays open afterwards. The
// GEDCOM file is closed again whatever happens.
//
// A program folder that others may write is refused. The run holds the
// folder's lock (run/ProgramDirLock.h) from before it unpacks a GEDZIP
// archive and opens ErrLog.txt until the run log has been reopened and the
// unpacked file removed. While another run holds it, the run waits, saying
// so on the progress line, with Cancel working; with
// ctx.WaitForProgramDir false it fails at once instead.
StartResult StartConversion(RunContext& ctx, OptionsModel& model, const RunStages& stages = DefaultStages());

// The front ends' first opening of the run log in programDir, which empties
// a log over its size limit: done under the folder's lock when it is free.
// While a run holds it, the log is opened for appending without emptying it
// (the next start with no run going on empties it), so a start-up never
// waits for a run nor empties the log of a run in progress.
bool OpenRunLogAtStartUp(const std::string& programDir);

// Where the run delivers the database: the chosen output path, else the
// user's install folder.
std::string DeliveredDatabasePath(const RunContext& ctx);
