#pragma once
// External merge sort of the intermediate files and of the index.

#include "run/RunContext.h"

class SortRoutines {
public:
    explicit SortRoutines(RunContext& ctx);
    virtual ~SortRoutines();

    bool SortTempFiles();
    bool SortIndexFile();

private:
    RunContext& ctx_;
};
