/*
 * Supplies the fixed status texts by string id and passes progress, stage and status updates to
 * the view of the run's context. Cancellation is checked between steps.
 */
#include "run/Run.h"

const char* StringText(int id) {
    switch (id) {
    case 101: return "&About Kinloom";
    case IdsSelectFile: return "Select the Source GEDCOM File to process";
    case IdsVersion: return "Kinloom 5.1";
    case IdsProcessing: return "Processing GEDCOM file...";
    case IdsCanceled: return "Processing canceled by user";
    case IdsSuccessful:
        return "Processing successful... do a HotSync to transfer database(s) to handheld device";
    case IdsChooseName:
        return "Choose name for Database Export File (or use default) and press Start Button";
    case IdsFatal: return "Fatal Error found during processing";
    case IdsDataWarning:
        return "Data was found during processing that does not conform to the GEDCOM 5.5     \n"
               "standard.  This data was ignored and excluded from your database.  The\n"
               "GEDCOM file lines that contain the bad data are recorded in the following file:\n\n";
    case IdsVersionWarning:
        return "The GEDCOM file you have selected does not appear to be version 5.5.     \n"
               "If you choose to continue, errors could be found during processing that\n"
               "cause Kinloom to operate improperly on your handheld device.\n\n"
               "Do you want to continue processing this GEDCOM file?\n";
    // Unknown ids give an empty text rather than null, so callers can use the result directly.
    default: return "";
    }
}

void PumpMessages(RunContext& ctx) {
    // Once the run is canceled, no more events are dispatched.
    if (ctx.CancelFlag) return;
    ctx.view().PumpMessages();
}

bool StepProgress(RunContext& ctx, int showCancelNotice) {
    // Events are pumped before the flag is read, so a cancel clicked meanwhile stops this step
    // before the bar moves.
    PumpMessages(ctx);
    if (ctx.CancelFlag) {
        if (showCancelNotice)
            ctx.view().ShowMessage("GEDCOM File Processing Canceled    ", "Kinloom", MessageIcon::Warning);
        return false;
    }
    ctx.view().StepProgressBar();
    return true;
}

void SetProgressRange(RunContext& ctx, uint32_t steps) {
    // A step count of 0 is sent as 1, so the view never gets an empty range.
    ctx.view().SetProgressRange(steps == 0 ? 1 : steps);
}

void SetStageText(RunContext& ctx, const std::string& text) { ctx.view().SetStageText(text); }

void SetStatusText(RunContext& ctx, int stringId) { ctx.view().SetStatusText(stringId); }
