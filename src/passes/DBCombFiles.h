#pragma once
// Joins the ten numbered intermediate files into "_tmp-Cb.dat" in the order
// of the database sections, each followed by the line "<<ENDOFDATABASE>>".
// Families, child links, sources and repositories are reached by number, so
// their identifier column is left out.

#include "run/RunContext.h"

// The line that ends every part of the combined file.
constexpr const char* EndOfPartMarker = "<<ENDOFDATABASE>>";

class DBCombFiles {
public:
    explicit DBCombFiles(RunContext& ctx) : ctx_(ctx) {}
    virtual ~DBCombFiles() = default;

    bool CombineFiles();

private:
    RunContext& ctx_;
};
