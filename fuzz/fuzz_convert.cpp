// Fuzzes the whole conversion into a scratch directory: a finished run must
// leave a database and no temp files; any other outcome must leave neither.
#include "FuzzCommon.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YesView view;
    RunContext ctx = PrepareRun(data, size, &view);
    ctx.OutputPath = ctx.ProgramDir + "out.pdb";
    std::filesystem::remove(ctx.OutputPath);
    RunConversion(ctx);
    CloseErrLog();
    bool finished = !ctx.FatalFlag && !ctx.CancelFlag;
    bool haveDatabase = std::filesystem::exists(ctx.OutputPath);
    if (finished != haveDatabase) std::abort();
    for (int i = 0; i < TmpErrLog; ++i)
        if (std::filesystem::exists(TempFilePath(ctx, i))) std::abort();
    if (std::filesystem::exists(ctx.ProgramDir + "Fuzz-Lore.pdb")) std::abort();
    GedcomInput.Close();
    CheckInputUnchanged(ctx, data, size);
    std::filesystem::remove(ctx.OutputPath);
    return 0;
}
