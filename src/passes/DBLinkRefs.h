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
//
// The source citations depend on none of the other files, and numbering
// them shows no progress and logs nothing: a second thread numbers them into
// a work file of its own while the run's thread does the rest. When the
// run's thread comes to them it takes that file in the place of its own
// rewrite, with the checks, error reports and rename of that rewrite; a file
// the second thread could not read (or had no memory for) is numbered by the
// run's thread as before.

#include <cstdint>
#include <memory>

#include "passes/DBCountChil.h"
#include "passes/DBIndiRefSwap.h"
#include "passes/DBSubRefNo.h"
#include "run/RunContext.h"
#include "run/RunFileNames.h"

class CombinedPart;

class DBLinkRefs {
public:
    explicit DBLinkRefs(RunContext& ctx);
    ~DBLinkRefs();
    DBLinkRefs(const DBLinkRefs&) = delete;
    DBLinkRefs& operator=(const DBLinkRefs&) = delete;

    // The index loaded (from the lines handed over, released then, or
    // without them from its file), and the child file rewritten with the
    // children's entry numbers.
    bool LinkChildren(IndexHandOver* index = nullptr);
    // The child lines grouped by family.
    bool CountChildren();
    // The family keys loaded; the family and the individual file rewritten
    // once each; the source and repository citations numbered.
    bool RewriteFiles();
    // The three steps of RewriteFiles one at a time, the individual file's
    // lines going into a part of the combined stream instead of back into
    // the file: the database takes them as they are made.
    bool RewriteFamilies();
    bool RewriteIndividuals(CombinedPart& part);
    bool NumberCitationFiles();

    // Whether the source citations are numbered on a second thread (tests
    // and the benchmark turn it off to compare), and the size a citation
    // file needs for that.
    static bool UseSecondThread;
    static uint64_t SecondThreadMinBytes;
    // The second thread's work file, in the program folder.
    static constexpr const char* SecondWorkFileName = ::SecondWorkFileName;
    // Lines the second thread numbers between two looks at its stop.
    static constexpr uint32_t StopLookLines = 64;
    // Stops and joins the second thread (the destructor does it too).
    void StopSecondThread();
    // Lines the second thread numbered so far, and of them those after it
    // was asked to stop (0 without a second thread).
    uint32_t SecondThreadLines() const;
    uint32_t SecondThreadLinesAfterStop() const;

private:
    class SecondThread;
    // Starts the second thread once, when it is worth it.
    void StartSecondThread();
    // The source citations through the second thread's file: 1 done, 0
    // failed or canceled (reported as the rewrite would), -1 left to the
    // run's thread.
    int TakeSourceCitations();
    bool NumberCitations(uint32_t size, int keys, int rewrite);
    // The edit of one individual line; the number of columns to write.
    int EditIndividual(char* line, FieldList& fields);

    RunContext& ctx_;
    DBIndiRefSwap swap_;
    DBCountChil count_;
    DBSubRefNo families_;   // the family keys, for the individual file
    DBSubRefNo records_;    // sources, then repositories, for the citations
    std::unique_ptr<SecondThread> second_;
    bool started_ = false;
};
