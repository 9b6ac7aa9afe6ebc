#include "sort/SortRoutines.h"

SortRoutines::SortRoutines(RunContext& ctx) : ctx_(ctx) {}
SortRoutines::~SortRoutines() = default;

bool SortRoutines::SortTempFiles() { (void)ctx_; return true; }
bool SortRoutines::SortIndexFile() { return true; }
