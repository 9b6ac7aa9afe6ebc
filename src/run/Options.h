#pragma once
// The content options of one conversion, the database name and the chosen user,
// as the window edits them and the reader reads them.

#include <string>

struct ConversionOptions {
    int ExcludeSources = 0;
    int ExcludeRepositories = 0;
    int ExcludeNotes = 0;
    int InsertTitleInName = 0;
    std::string GedcomPath;
    std::string MaxNoteText = "35000";   // at most 6 characters, digits only
    std::string DatabaseName;            // at most 6 characters; "GenDB" after start-up
    int ExcludeRefn = 0;
    int ExcludeLdsOrdinances = 0;
    int SpaceBeforeConc = 0;
    int UserIndex = 0;
    int MaxNoteChars = 35000;            // 0 to 35000
};

constexpr int MaxNoteLimit = 35000;
