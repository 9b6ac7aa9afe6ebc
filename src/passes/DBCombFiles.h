#pragma once
// Joins the ten numbered intermediate files into the combined stream, in the
// order of the database sections, and hands it line by line to a
// CombinedLineSink (run/CombinedLineSink.h), each part closed by EndPart.
// Families, child links, sources and repositories are reached by number, so
// their identifier column is left out. Each file is deleted once its part
// has been handed over.

#include "run/CombinedLineSink.h"
#include "run/RunContext.h"

class DBCombFiles {
public:
    explicit DBCombFiles(RunContext& ctx) : ctx_(ctx) {}

    // Sends every part to sink and sets RunContext::CombinedPartLines. False
    // on a failure (reported, FatalFlag set) or when the sink stopped it.
    bool CombineFiles(CombinedLineSink& sink);
    // Sends the notes part alone, as CombineFiles will send it, ahead of the
    // run: for measuring it. Reports nothing and deletes nothing; a file that
    // cannot be read ends the part early (CombineFiles then reports it).
    void ReadNotesAhead(CombinedLineSink& sink);

private:
    enum class PartResult { Done, Failed, Stopped };
    PartResult SendPart(int part, CombinedLineSink& sink, bool report, uint32_t& lines);

    RunContext& ctx_;
};
