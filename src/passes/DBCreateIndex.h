#pragma once
// Writes the name index "_tmp-Ix.dat": one line per individual line, giving
// its identifier, its entry number (line position) and whether it is an
// alternate-name line; then has the index sorted by identifier.

#include "run/RunContext.h"

class DBCreateIndex {
public:
    explicit DBCreateIndex(RunContext& ctx) : ctx_(ctx) {}

    // CreateIndex, then the index sort; the result is the sort's. An index
    // of fewer than two entries ends the run with TooFewNamesText.
    bool Run();
    static const char* TooFewNamesText();
    bool CreateIndex();

private:
    RunContext& ctx_;
};
