#pragma once

#include "run/RunContext.h"

class DBCombFiles {
public:
    explicit DBCombFiles(RunContext& ctx) : ctx_(ctx) {}
    virtual ~DBCombFiles() = default;

    bool CombineFiles() { (void)ctx_; return true; }

private:
    RunContext& ctx_;
};
