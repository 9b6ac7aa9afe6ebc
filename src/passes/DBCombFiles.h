#pragma once
// Joins the ten numbered intermediate files into the combined stream, in the
// order of the database sections, and hands it line by line to a
// CombinedLineSink (run/CombinedLineSink.h), each part closed by EndPart.
// Families, child links, sources and repositories are reached by number, so
// their identifier column is left out. Each file is deleted once its part
// has been handed over. The individuals part may instead come straight from
// the rewrite of the individual file (PartMaker).

#include <cstdint>
#include <functional>

#include "run/CombinedLineSink.h"
#include "run/RunContext.h"

class CombinedPart;

class DBCombFiles {
public:
    explicit DBCombFiles(RunContext& ctx) : ctx_(ctx) {}

    // The individuals part made by the caller as it rewrites the individual
    // file, in place of reading that file back: send puts the part's text
    // into the part (CombinedPart::PutFields), after runs once the part has
    // been sent, before the next one. Each returns false on a failure it
    // has reported (FatalFlag set) or on a cancel.
    struct PartMaker {
        std::function<bool(CombinedPart&)> send;
        std::function<bool()> after;
    };

    // Sends every part to sink and sets RunContext::CombinedPartLines; the
    // individuals part through `individuals` when given (its file is then
    // only deleted). False on a failure (reported, FatalFlag set) or when the
    // sink stopped it.
    bool CombineFiles(CombinedLineSink& sink, const PartMaker* individuals = nullptr);
    // Sends the notes part alone, as CombineFiles will send it, ahead of the
    // run: for measuring it. Reports nothing and deletes nothing; a file that
    // cannot be read ends the part early (CombineFiles then reports it).
    void ReadNotesAhead(CombinedLineSink& sink);

private:
    enum class PartResult { Done, Failed, Stopped };
    PartResult SendPart(int part, CombinedLineSink& sink, bool report, uint32_t& lines);
    PartResult MakePart(int part, const PartMaker& maker, CombinedLineSink& sink, uint32_t& lines);

    RunContext& ctx_;
};
