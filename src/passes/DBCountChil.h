#pragma once
// Counts the children of every family from the child file: each family line
// learns where its run of child entries begins and how long it is, and each
// individual line whether the individual is a spouse in a family with children.

#include <cstdint>

#include "passes/PassSupport.h"
#include "run/RunContext.h"

// One family with child lines.
struct FamCEntry {
    char FamXRef[24];      // family identifier, at most 23 characters
    uint32_t ChildCount;   // its consecutive child lines
    uint32_t FirstChild;   // position of the first of them, from 0
};
static_assert(sizeof(FamCEntry) == 32);

class DBCountChil {
public:
    explicit DBCountChil(RunContext& ctx) : ctx_(ctx) {}
    ~DBCountChil();

    // AllocateArray(Families), CreateFamCArray, PrepIndiDB, PrepFamiDB.
    bool Run();
    bool AllocateArray(uint32_t n);
    // Groups the child lines by family. When two families' lines are
    // interleaved in the file (identifiers the sort took as equal, such as
    // F1 and f1), the file is first regrouped so that every family's child
    // lines stand together.
    bool CreateFamCArray();
    bool PrepIndiDB();
    bool PrepFamiDB();
    // Index of the entry of the family identifier, or -1 (also for an empty one).
    int FindFamily(const char* identifier) const;
    // The edits of one line already split into fields; each returns the
    // number of columns to write.
    int EditIndividualFields(FieldList& fields);
    int EditFamilyFields(FieldList& fields);

    uint32_t UsedEntries = 0;

private:
    const FamCEntry* Entry(uint32_t i) const;
    // Reads the child file into the array; sets regroup when a family's lines
    // are not all consecutive.
    bool ScanChildFile(bool& regroup);
    bool RegroupChildFile();

    RefArray array_;
    KeyIndex index_;   // over array_ once it is sorted
    RunContext& ctx_;
    char first_[16] = {};
    char count_[16] = {};
};
