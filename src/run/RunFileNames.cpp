/*
 * Builds the names of the files a run writes or deletes in ProgramDir, and the database's file
 * name.
 */
#include "run/RunFileNames.h"

#include <cstdio>

#include "run/RunContext.h"

std::string SortRunName(int index) {
    // Index 7 gives "_sort007.dat", twelve characters plus the terminator, well within sixteen
    // bytes.
    char name[16];
    std::snprintf(name, sizeof name, SortRunNameFormat, index);
    return name;
}

std::string DatabaseFileName(const std::string& databaseName) { return databaseName + "-Lore.pdb"; }

std::vector<std::string> RunFileNames() {
    std::vector<std::string> names;
    for (const TempFile& t : TempFileTable) names.push_back(t.Name);
    for (const char* name : {WorkFileName, SecondWorkFileName, SortHolderName, SortResultsName, RunLogName, PrefsFileName})
        names.push_back(name);
    // Every possible sort run name is listed, whether or not the run used it.
    for (int i = 0; i < SortRunFileCount; ++i) names.push_back(SortRunName(i));
    return names;
}
