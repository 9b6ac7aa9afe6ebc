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
StartResult StartConversion(RunContext& ctx, OptionsModel& model, const RunStages& stages = DefaultStages());

// Where the run delivers the database: the chosen output path, else the
// user's install folder.
std::string DeliveredDatabasePath(const RunContext& ctx);
