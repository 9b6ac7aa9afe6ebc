// Fuzzes the whole conversion into a scratch directory: a finished run must
// leave a database that reads back cleanly, whose sections hold the entries
// the run wrote for them, and no other file; any other outcome must leave
// neither; the input is never changed.
#include "FuzzCommon.h"

#include <filesystem>
#include <vector>

#include "support/PdbReader.h"

// Each section holds the lines DBCombFiles wrote for its part of the
// combined file, the individuals one per line of the index and the events
// one per event numbered by the reader; the general part is one line, and
// the person count is the reader's.
static void CheckSectionSizes(const RunContext& ctx, const PdbFile& pdb, const std::vector<size_t>& sizes) {
    const std::vector<uint32_t>& parts = ctx.CombinedPartLines;
    if (parts.size() != 10 || parts[0] != 1) Broken("the combined file's parts were not counted");
    for (size_t s = 0; s < 9; ++s) {
        if (sizes[s] != parts[s + 1]) {
            std::fprintf(stderr, "\n*** section %zu: %zu entries, %u lines written\n", s, sizes[s],
                         unsigned(parts[s + 1]));
            Broken("a section does not hold the entries written for it");
        }
    }
    if (sizes[0] != Counters.IndexEntries) Broken("the individuals section differs from the index");
    if (sizes[1] != Counters.Events) Broken("the events section differs from the events read");
    if (pdb.individualCount != uint16_t(Counters.Individuals)) Broken("the person count differs from the reader's");
}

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
        std::vector<size_t> sizes;
        for (int s = 0; s < 9 && error.empty(); ++s) sizes.push_back(SectionEntries(pdb, s, &error).size());
        if (!error.empty()) {
            std::fprintf(stderr, "\n*** database: %s\n", error.c_str());
            Broken("finished with a database that does not read back");
        }
        CheckSectionSizes(ctx, pdb, sizes);
    }
    for (int i = 0; i < TempFileCount; ++i)
        if (TempFileTable[i].Handle) Broken("temp file left open");
    GedcomInput.Close();
    CheckNoLeftovers(ctx, {"input.ged", "ErrLog.txt", "out.pdb"});
    CheckInputUnchanged(ctx, data, size);
    std::filesystem::remove(ctx.OutputPath);
    return 0;
}
