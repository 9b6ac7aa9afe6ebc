#pragma once
// Writes the family tree held in a database file back out as a GEDCOM 5.5.1
// file in UTF-8.
//
// The export reads the columns of the entries themselves, not the joined
// pages of Genealogy, so that every name keeps its note and citations and
// every child link its pedigree, note and citations. What the database
// stores only as a result of the conversion (lifespans, child counts, the
// first child of a family) is left to be worked out again from the facts it
// came from. Families, sources and repositories keep no id of their own in
// the database; they are named "F", "S" and "R" followed by their entry
// number, zero-padded.
//
// The export is laid out so that converting it and exporting the result
// gives the same file again (the HEAD's FILE line apart): records and their
// lines come in the order a conversion keeps or sorts them into.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pdb/DatabaseFile.h"

struct GedcomExportSummary {
    uint32_t individuals = 0;
    uint32_t families = 0;
    uint32_t sources = 0;
    uint32_t repositories = 0;
    uint32_t notes = 0;   // NOTE records
    // The references that point nowhere and were left out, one text each
    // naming the entry, the column and the reference.
    std::vector<std::string> leftOut;
};

// Writes the whole file through write, in pieces of a few hundred kilobytes;
// programVersion goes on the HEAD's SOUR line. A damaged record raises
// DatabaseError (check the file first when nothing may be written then).
GedcomExportSummary ExportGedcom(DatabaseFile& file, const std::string& programVersion,
                                 const std::function<void(std::string_view)>& write);

// The same into a string.
std::string ExportGedcomText(DatabaseFile& file, const std::string& programVersion,
                             GedcomExportSummary* summary = nullptr);
