#pragma once
// Joins the ten numbered intermediate files into "_tmp-Cb.dat" in the order
// of the database sections, each followed by the line EndOfPartMarker
// (run/FileLayouts.h).
// Families, child links, sources and repositories are reached by number, so
// their identifier column is left out.

#include "run/RunContext.h"

class DBCombFiles {
public:
    explicit DBCombFiles(RunContext& ctx) : ctx_(ctx) {}

    bool CombineFiles();

private:
    RunContext& ctx_;
};
