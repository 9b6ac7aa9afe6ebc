#pragma once
// kinloom-cli --export-gedcom: a database file written back as GEDCOM.

#include <cstdio>
#include <string>

// Writes the database at path as a GEDCOM 5.5.1 file: to outputPath, or to
// out when outputPath is empty. The references left out go to err, one line
// each. Returns 0; a file that is not a readable database, or output that
// cannot be written, gets its message on err, nothing on out (and no file at
// outputPath), and 1.
int ExportGedcomFile(const std::string& path, const std::string& outputPath, const std::string& version,
                     std::FILE* out, std::FILE* err);
