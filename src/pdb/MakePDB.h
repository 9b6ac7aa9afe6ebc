#pragma once
// Packs the combined stream into Palm records and writes the database file.

#include "run/RunContext.h"

class MakePDB {
public:
    explicit MakePDB(RunContext& ctx) : ctx_(ctx) {}
    virtual ~MakePDB() = default;

    bool Run() { (void)ctx_; return true; }

private:
    RunContext& ctx_;
};
