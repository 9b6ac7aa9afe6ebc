#pragma once
// The names of the files a run writes.

#include <string>

// The database's file name for a database name: name + "-Lore.pdb".
std::string DatabaseFileName(const std::string& databaseName);
