// Fuzzes the parse stage: any bytes as a GEDCOM file must end in a sound
// outcome, never a crash, a hang or an open file left behind.
#include "FuzzCommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YesView view;
    RunContext ctx = PrepareRun(data, size, &view);
    bool ok = ParseStage(ctx);
    if (ok && (ctx.FatalFlag || ctx.CancelFlag)) std::abort();
    CloseErrLog();
    RemoveTempFiles(ctx, 1);
    CheckInputUnchanged(ctx, data, size);
    return 0;
}
