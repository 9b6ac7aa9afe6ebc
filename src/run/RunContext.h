#pragma once
// The state one conversion run works with: the context every stage object is
// created with, and the program-wide counters, step counter and temp-file
// table that every stage reaches directly.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run/Options.h"
#include "run/RunView.h"

class InstallLibrary;

struct RunContext {
    ConversionOptions Options;
    std::string GedcomPath;       // trimmed full path of the GEDCOM file
    std::string GedcomFileName;   // GedcomPath after its last directory separator
    std::string ProgramDir;       // working directory of logs, prefs and temp files; ends in '/'
    std::string UserName;         // the HotSync user (at most 255 characters)
    std::string UserInstallDir;   // that user's install folder; ends in '/'
    std::string OsDescription;
    int CancelFlag = 0;
    int FatalFlag = 0;
    RunView* View = nullptr;

    // The loaded install library that the install stage hands the database to.
    InstallLibrary* Library = nullptr;
    // When not empty, the install stage keeps the database at this path
    // instead of queueing it for the HotSync user.
    std::string OutputPath;

    // While another run holds the program folder, the Start command waits
    // for it; false makes it stop at once instead (the command line's
    // --no-wait).
    bool WaitForProgramDir = true;

    // The lines of each of the ten parts of the combined stream, as the
    // database writer received them. Set by DBCombFiles, which sent them;
    // empty until it has.
    std::vector<uint32_t> CombinedPartLines;

    RunView& view() const;
};

struct RunCounters {
    uint32_t TotalLines = 0;
    uint32_t LinesRead = 0;
    uint32_t Warnings = 0;
    uint32_t Individuals = 0;
    uint32_t Names = 0;
    uint32_t ChildLinks = 0;
    uint32_t Families = 0;
    uint32_t Events = 0;
    uint32_t Notes = 0;
    uint32_t Sources = 0;
    uint32_t Repositories = 0;
    uint32_t Citations = 0;
    uint32_t RepoCitations = 0;
    uint32_t IndexEntries = 0;
};

extern RunCounters Counters;
// Lines handled by the assembly passes; paces their progress steps.
extern uint32_t StepCounter;

struct TempFile {
    std::FILE* Handle = nullptr;
    const char* Name = "";
};

enum TempFileIndex {
    TmpIndividuals = 0, TmpEvents = 1, TmpChildLinks = 2, TmpFamilies = 3,
    TmpSourceCitations = 4, TmpSources = 5, TmpRepoCitations = 6, TmpRepositories = 7,
    TmpNotes = 8, TmpGeneral = 9, TmpIndex = 10, TmpErrLog = 11,
    TmpUnpacked = 12,   // the GEDCOM file unpacked from a GEDZIP archive
    TempFileCount = 13
};

extern TempFile TempFileTable[TempFileCount];

// ProgramDir + the name of a temp-file table entry.
std::string TempFilePath(const RunContext& ctx, int index);
