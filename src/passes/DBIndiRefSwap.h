#pragma once
// Turns every reference to an individual into its entry number: the child of
// each child line, the husband and wife of each family line, and the links
// between an individual's main line and its alternate-name lines.

#include <cstdint>

#include "passes/IndexHandOver.h"
#include "passes/PassSupport.h"
#include "run/FileLayouts.h"
#include "run/RunContext.h"

// One line of the index, as loaded from "_tmp-Ix.dat" or its hand-over.
struct IndexEntry {
    char XRef[RecordIdSize];              // identifier, at most IdWidth characters
    char IndiNo[EntryNumberWidth + 1];    // entry number as decimal text
    char AltNameFlag[3];   // "0" main line, "1" alternate-name line
};
static_assert(sizeof(IndexEntry) == 33);

// Room of the alternate-name list FindIndiNo builds: 140 characters.
constexpr int AltListSize = 141;

class DBIndiRefSwap {
public:
    explicit DBIndiRefSwap(RunContext& ctx) : ctx_(ctx) {}
    ~DBIndiRefSwap();

    // AllocateArray(IndexEntries), LoadIndexArray, then PrepDB on the child,
    // family and individual files.
    bool Run();
    bool AllocateArray(uint32_t n);
    // Loads the index and orders it by identifier (bytes compared as unsigned
    // values), main line first, then the alternate-name lines by number.
    bool LoadIndexArray();
    // The same from the lines DBCreateIndex handed over, which it releases
    // once the array holds them: the array, its order and its lookups are
    // those the file of these lines gives.
    bool LoadIndexArray(IndexHandOver& lines);
    // file: TmpChildLinks, TmpFamilies or TmpIndividuals.
    bool PrepDB(int file);
    // The entry number of the first index entry with xref (listAlternates
    // false), or 0 after filling out (AltListSize bytes) with "A" and the
    // number of every further entry (listAlternates true); -1, logged, when
    // xref is not in the index.
    int FindIndiNo(const char* xref, char* out, bool listAlternates);

    // The entry number FindIndiNo(xref, ..., false) gives, as text: the
    // index's own or, written into number, that of its value; nullptr when
    // that is -1 or below.
    const char* EntryText(const char* xref, char* number);

    // The edits of one line of each file (split into fields here).
    void EditChildLine(char* line, FieldList& fields);
    void EditFamilyLine(char* line, FieldList& fields);
    void EditIndividualLine(char* line, FieldList& fields);

private:
    const IndexEntry* Entry(uint32_t i) const;
    // Loads one line of the index file (split here), unless it has no
    // identifier; false when it was out of room.
    bool LoadLine(char* line, FieldList& fields);
    // The first entry of xref, or -1 after logging it missing.
    int64_t FirstEntry(const char* xref);

    RefArray array_;
    uint32_t used_ = 0;   // entries loaded
    KeyIndex index_;      // over array_ once it is sorted
    RunContext& ctx_;
    // Replacement texts of the line being rewritten.
    char number1_[16] = {};
    char number2_[16] = {};
    char list_[AltListSize] = {};
};
