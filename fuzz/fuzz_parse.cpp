// Fuzzes the parse stage: any bytes as a GEDCOM file must end in a sound
// outcome, never a crash, a hang or an open file left behind.
#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YesView view;
    RunContext ctx = PrepareRun(data, size, &view);
    bool ok = ParseStage(ctx);
    if (ok && (ctx.FatalFlag || ctx.CancelFlag)) Broken("parse succeeded with a flag set");
    if (!ok && !ctx.FatalFlag && !ctx.CancelFlag) Broken("parse failed without a reason");
    if (ok) {
        // A finished parse has written and closed its ten files and closed
        // the input; after a failure the run's clean-up closes them.
        for (int i = 0; i < TmpIndex; ++i) {
            if (TempFileTable[i].Handle) Broken("intermediate file left open");
            if (!std::filesystem::exists(TempFilePath(ctx, i))) Broken("intermediate file missing");
        }
        if (GedcomInput.IsOpen()) Broken("GEDCOM input left open");
    }
    CloseErrLog();
    RemoveTempFiles(ctx, 1);
    CheckNoLeftovers(ctx, {"input.ged", "ErrLog.txt"});
    CheckInputUnchanged(ctx, data, size);
    return 0;
}
