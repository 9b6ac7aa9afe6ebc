#include "run/RunFileNames.h"

std::string DatabaseFileName(const std::string& databaseName) { return databaseName + "-Lore.pdb"; }
