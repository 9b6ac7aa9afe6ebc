#pragma once
// Numbers the remaining references: the families named in individual lines,
// the source of each source citation and the repository of each repository
// citation become the entry numbers (line positions) of those records.

#include <cstdint>

#include "passes/PassSupport.h"
#include "run/FileLayouts.h"
#include "run/RunContext.h"

// One record identifier and the position of its line in the key file.
struct XRefKey {
    char key[RecordIdSize];   // at most IdWidth characters
    uint32_t position;   // line position, from 0: the record's entry number
};

class DBSubRefNo {
public:
    explicit DBSubRefNo(RunContext& ctx) : ctx_(ctx) {}
    ~DBSubRefNo();

    // Families into the individual file, sources into the source citations,
    // repositories into the repository citations.
    bool Run();
    bool AllocateArray(uint32_t n);
    // Loads the first column of every line of key file `file` (TmpFamilies,
    // TmpSources, TmpRepositories) and orders the keys byte-wise.
    bool CreateXRefArray(int file);
    // file: TmpIndividuals, TmpSourceCitations or TmpRepoCitations.
    bool PrepDB(int file);
    // The entry number of the record with that identifier, or -1 (also for
    // an empty identifier).
    int FindXRef(const char* identifier) const;

    uint32_t UsedEntries = 0;

    // The families of an individual line already split into fields.
    void EditIndividualFields(FieldList& fields);

    // The work of AllocateArray, CreateXRefArray and of PrepDB's edit of a
    // citation line for a second thread: nothing is reported, logged or
    // entered in the temp-file table. False when memory ran out.
    bool AllocateQuietly(uint32_t n);
    // Reads the keys from key, an open key file, and orders them; false
    // after a read error.
    bool LoadKeys(std::FILE* key);
    // The edit of one citation line; returns the number of columns to write.
    int EditCitation(char* line, FieldList& fields) {
        EditCitationLine(line, fields);
        return fields.count;
    }

private:
    const XRefKey* Entry(uint32_t i) const;
    void ReadKeys(std::FILE* key);
    void EditIndividualLine(char* line, FieldList& fields);
    void EditCitationLine(char* line, FieldList& fields);

    RefArray array_;
    KeyIndex index_;   // over array_ once it is sorted
    RunContext& ctx_;
    char parent_[16] = {};
    char number_[16] = {};
    char spouses_[461] = {};
};
