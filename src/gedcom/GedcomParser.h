#pragma once
// The GEDCOM reader: turns the GEDCOM file into the ten intermediate files.

#include "run/RunContext.h"

// Header facts, filled by ReadHeader and written by WriteGeneralInfo.
struct GeneralInfo {
    char headerDate[36] = "";
    char gedcomVersion[10] = "";
    char sourceFileName[260] = "";
    char conversionDate[35] = "";
};

class GedcomParser {
public:
    explicit GedcomParser(RunContext& owner);
    virtual ~GedcomParser();

    // 0, or -1206 (no data), -1207 (wrong version), -1208 (not GEDCOM).
    int ReadHeader();
    bool ParseGedcomFile();

    GeneralInfo generalInfo;

private:
    RunContext& owner;
};
