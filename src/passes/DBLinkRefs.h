#pragma once
// The three reference passes with every file rewritten once.
//
// DBIndiRefSwap, DBCountChil and DBSubRefNo each rewrite the family and the
// individual file on their own. Their lookup tables do not depend on those
// rewrites (the index, the child file once its sort prefix is gone, the
// family identifiers), so here all of them are loaded first and each file is
// then rewritten once, every line getting the edits of the three passes in
// their order. The child file is rewritten and the citation files are
// numbered as the passes do it. Progress ticks, run-log entries and the
// columns written are those of the passes one after the other.

#include "passes/DBCountChil.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/DBSubRefNo.h"
#include "run/RunContext.h"

class DBLinkRefs {
public:
    explicit DBLinkRefs(RunContext& ctx) : ctx_(ctx), swap_(ctx), count_(ctx), families_(ctx), records_(ctx) {}

    // The index loaded, and the child file rewritten with the children's
    // entry numbers.
    bool LinkChildren();
    // The child lines grouped by family.
    bool CountChildren();
    // The family keys loaded; the family and the individual file rewritten
    // once each; the source and repository citations numbered.
    bool RewriteFiles();

private:
    RunContext& ctx_;
    DBIndiRefSwap swap_;
    DBCountChil count_;
    DBSubRefNo families_;   // the family keys, for the individual file
    DBSubRefNo records_;    // sources, then repositories, for the citations
};
