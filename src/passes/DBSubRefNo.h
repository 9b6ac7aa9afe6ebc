#pragma once

#include "run/RunContext.h"

class DBSubRefNo {
public:
    explicit DBSubRefNo(RunContext& ctx) : ctx_(ctx) {}
    virtual ~DBSubRefNo() = default;

    bool Run() { (void)ctx_; return true; }

private:
    RunContext& ctx_;
};
