#pragma once

#include "run/RunContext.h"

class DBIndiRefSwap {
public:
    explicit DBIndiRefSwap(RunContext& ctx) : ctx_(ctx) {}
    virtual ~DBIndiRefSwap() = default;

    bool Run() { (void)ctx_; return true; }

private:
    RunContext& ctx_;
};
