#pragma once

#include "run/RunContext.h"

class DBCountChil {
public:
    explicit DBCountChil(RunContext& ctx) : ctx_(ctx) {}
    virtual ~DBCountChil() = default;

    bool Run() { (void)ctx_; return true; }

private:
    RunContext& ctx_;
};
