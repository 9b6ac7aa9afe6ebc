// Fuzzes the whole conversion into a scratch directory: a finished run must
// leave a database that reads back cleanly and no other file; any other
// outcome must leave neither; the input is never changed.
#include "FuzzCommon.h"

#include <filesystem>

#include "support/PdbReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YesView view;
    RunContext ctx = PrepareRun(data, size, &view);
    ctx.OutputPath = ctx.ProgramDir + "out.pdb";
    std::filesystem::remove(ctx.OutputPath);
    RunConversion(ctx);
    CloseErrLog();
    bool finished = !ctx.FatalFlag && !ctx.CancelFlag;
    if (ctx.CancelFlag) Broken("canceled without a Cancel");
    bool haveDatabase = std::filesystem::exists(ctx.OutputPath);
    if (finished != haveDatabase) Broken(finished ? "finished without a database" : "failed with a database");
    if (finished) {
        PdbFile pdb = ReadPdb(ctx.OutputPath);
        std::string error = pdb.error;
        for (int s = 0; s < 9 && error.empty(); ++s) SectionEntries(pdb, s, &error);
        if (!error.empty()) {
            std::fprintf(stderr, "\n*** database: %s\n", error.c_str());
            Broken("finished with a database that does not read back");
        }
    }
    for (int i = 0; i < TempFileCount; ++i)
        if (TempFileTable[i].Handle) Broken("temp file left open");
    GedcomInput.Close();
    CheckNoLeftovers(ctx, {"input.ged", "ErrLog.txt", "out.pdb"});
    CheckInputUnchanged(ctx, data, size);
    std::filesystem::remove(ctx.OutputPath);
    return 0;
}
