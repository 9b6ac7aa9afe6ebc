#pragma once
// Databases for the tests of the database reader, the dump and the viewer:
// one converted from a GEDCOM file through the whole run, or one written by
// MakePDB from a hand-made combined stream (which can hold references the
// converter never writes).

#include <filesystem>
#include <string>
#include <vector>

#include "app/RunConversion.h"
#include "pdb/MakePDB.h"
#include "run/Logs.h"
#include "support/CombinedStreams.h"
#include "support/FloodDatabases.h"
#include "support/TestSupport.h"

// Converts a GEDCOM file into the database at output; "" on success, else
// what went wrong (the run log).
inline std::string ConvertToDatabase(const std::string& gedcom, const std::string& output,
                                     void (*tweak)(ConversionOptions&) = nullptr) {
    ScratchDir program;
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(program, &view);
    if (tweak) tweak(ctx.Options);
    ctx.GedcomPath = gedcom;
    ctx.GedcomFileName = std::filesystem::path(gedcom).filename().string();
    ctx.OutputPath = output;
    ctx.UserInstallDir = std::filesystem::path(output).parent_path().string() + "/";
    const bool started = RunAsStartDoes(ctx);
    SetCurrentView(nullptr);
    if (!started) return "the run log, " + gedcom + " or the data-warning log could not be opened";
    if (ctx.FatalFlag || ctx.CancelFlag || !FileExists(output)) return ReadFile(program / "Logfile.txt");
    return "";
}

// The combined stream of the general line and nine sections of lines
// (without their newlines), each closed by its end marker.
inline std::string CombinedStream(const std::vector<std::vector<std::string>>& sections,
                                  const std::string& general = "1 JAN 2000\t5\tmade.ged\t15 DEC 2026\t2") {
    const std::string marker = "<<ENDOFDATABASE>>\n";
    std::string s = general + "\n" + marker;
    for (size_t i = 0; i < 9; ++i) {
        if (i < sections.size())
            for (const std::string& line : sections[i]) s += line + "\n";
        s += marker;
    }
    return s;
}

// Writes the database of a combined stream with MakePDB into dir; its path,
// or "" when MakePDB failed.
inline std::string WriteDatabase(const ScratchDir& dir, const std::string& combined) {
    RecordingView view;
    ResetRunState();
    RunContext ctx = MakeContext(dir, &view);
    OpenRunLog(ctx.ProgramDir);
    bool ok = [&] {
        MakePDB writer(ctx);
        return PackCombined(writer, combined);
    }();
    CloseRunLog();
    SetCurrentView(nullptr);
    return ok ? dir / "GenDB-Lore.pdb" : "";
}

// A small family as the sections of a combined stream: John Smith (also
// known as Johnny Smythe) and Jane Doe, married in 1878, with their daughter
// Mary; one citation of a parish register kept in a city archive, one note.
// Birth and death summaries are not in the events lists, as the converter
// writes them. Individuals in index order: 0 Doe Jane, 1 Smith John, 2 Smith Mary,
// 3 Smythe Johnny (John's alternate name).
inline std::vector<std::vector<std::string>> SmallFamilySections() { return flood::Family(); }
