#pragma once
// The names of the files a run reads, writes or deletes in ProgramDir, and
// of the database it delivers. The intermediate files and "ErrLog.txt" are
// the entries of TempFileTable.

#include <string>
#include <vector>

constexpr const char* RunLogName = "Logfile.txt";
constexpr const char* ErrLogName = "ErrLog.txt";
constexpr const char* PrefsFileName = "Prefs.dat";
// The copy every rewriting pass writes before it replaces its file.
constexpr const char* WorkFileName = "_tmpFile.dat";
// The copy a rewrite on a second thread writes meanwhile.
constexpr const char* SecondWorkFileName = "_tmpFile2.dat";
// The sort's scratch files: the merge's holder and results, and its runs
// "_sort000.dat" to "_sort023.dat".
constexpr const char* SortHolderName = "_holder.dat";
constexpr const char* SortResultsName = "_results.dat";
constexpr const char* SortRunNameFormat = "_sort%03d.dat";
constexpr int SortRunFileCount = 24;

// The name of sort run file index (0 to SortRunFileCount - 1).
std::string SortRunName(int index);
// The database's file name for a database name: name + "-Lore.pdb".
std::string DatabaseFileName(const std::string& databaseName);
// The names of every file of ProgramDir a run writes or deletes, but the
// database.
std::vector<std::string> RunFileNames();
