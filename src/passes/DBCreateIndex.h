#pragma once

#include "run/RunContext.h"

class DBCreateIndex {
public:
    explicit DBCreateIndex(RunContext& ctx) : ctx_(ctx) {}
    virtual ~DBCreateIndex() = default;

    bool Run() { (void)ctx_; return true; }

private:
    RunContext& ctx_;
};
