// Fuzzes the database reader: any bytes as a database file must either read
// or be refused with a DatabaseError, never crash or hang. What it reads
// must agree with the tests' independent reader whenever that one reads the
// same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzCommon.h"
#include "pdb/DatabaseFile.h"
#include "pdb/Genealogy.h"
#include "support/PdbReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<DatabaseFile> file;
    try {
        file = DatabaseFile::FromBytes(bytes);
        file->CheckAll();
    } catch (const DatabaseError&) {
        return 0;
    }

    // Every entry of a checked file reads, and agrees with the other reader.
    const PdbFile oracle = ParsePdb(bytes);
    for (int s = 0; s < DatabaseSectionCount; ++s) {
        std::string error;
        const std::vector<PdbEntry> expected =
            oracle.ok() ? SectionEntries(oracle, s, &error) : std::vector<PdbEntry>();
        const bool compare = oracle.ok() && error.empty();
        if (compare && expected.size() != file->EntryCount(s)) Broken("entry count differs from the other reader");
        for (uint32_t n = 0; n < file->EntryCount(s); ++n) {
            const DatabaseEntry e = file->Entry(s, n);
            if (!compare) continue;
            if (e.mask != expected[n].mask) Broken("mask differs from the other reader");
            for (int k = 1; k <= 16; ++k)
                if (e.Column(k) != expected[n].col(k)) Broken("column differs from the other reader");
        }
    }

    // Resolving references never fails on a checked file: broken ones are
    // left out of the pages and listed as problems.
    Genealogy tree(*file);
    tree.FindProblems(200);
    const uint32_t people = file->EntryCount(IndividualsSection);
    for (uint32_t n = 0; n < people && n < 50; ++n) {
        tree.Index(n);
        tree.Person(n);
    }
    for (uint32_t n = 0; n < file->EntryCount(FamiliesSection) && n < 50; ++n) tree.Family(n);
    for (uint32_t n = 0; n < file->EntryCount(SourcesSection) && n < 50; ++n) tree.Source(n);
    if (people) tree.FindName("Smith, J");
    return 0;
}
