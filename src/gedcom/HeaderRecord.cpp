// The header pass: is this a GEDCOM file, which version, which character
// set; and the general line written at the end of the parse.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "gedcom/GedcomParser.h"
#include "gedcom/GedcomStart.h"
#include "run/Logs.h"
#include "run/ResultCodes.h"

namespace {

void UpperCase(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 'a' + 'A');
}

// The leading decimal number of a version text ("5.5.1" gives 5.5); read by
// hand so that the locale's decimal sign plays no part.
double LeadingNumber(const char* text) {
    double value = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    if (*p == '.') {
        double scale = 1;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            scale /= 10;
            value += (*p - '0') * scale;
        }
    }
    return value;
}

bool ContainsNoCase(const char* text, const char* part) {
    size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, part, n) == 0) return true;
    return false;
}

void Log(const char* format, const char* value) {
    char text[64 + LineValueSize];
    std::snprintf(text, sizeof text, format, value);
    AddLogEntry(text);
}

}  // namespace

// A CHAR line: ANSEL is decoded by its own table, the other character sets
// that Windows-1252 cannot take as they are go through ICU. A UTF-16 file or
// one with a UTF-8 mark is UTF-8 whatever its header says.
void GedcomParser::ApplyCharset(const char* charValue) {
    if (GedcomInput.DeliversUtf8()) return;
    if (std::strstr(charValue, "ANSEL")) {
        anselInput = true;
    } else if (ContainsNoCase(charValue, "UTF-8") || ContainsNoCase(charValue, "UTF8")) {
        valueDecoder.Select(ValueCharset::Utf8);
    } else if (ContainsNoCase(charValue, "IBMPC") || ContainsNoCase(charValue, "IBM PC")) {
        valueDecoder.Select(ValueCharset::CodePage437);
    } else if (ContainsNoCase(charValue, "MACINTOSH")) {
        valueDecoder.Select(ValueCharset::MacRoman);
    }
}

int GedcomParser::ReadHeader() {
    valueDecoder.Select(GedcomInput.DeliversUtf8() ? ValueCharset::Utf8 : ValueCharset::AsIs);

    RewindGedcom();
    const int first = CheckFirstWords(line);
    if (GedcomInput.Failed()) {
        FatalError("\nFatal Error #GP02 reading GEDCOM file    \nGEDCOM Processing Terminated\n");
        return ErrEmptyGedcom;
    }
    if (first != CodeOk) return first;

    generalInfo = GeneralInfo{};
    CopyCut(generalInfo.sourceFileName, owner.GedcomFileName.c_str(), sizeof generalInfo.sourceFileName);
    // The name is a column of the general line: a tab, CR or LF in it would
    // add a column or a line.
    for (char* p = generalInfo.sourceFileName; *p; ++p)
        if (*p == '\t' || *p == '\r' || *p == '\n') *p = ' ';
    double version = 0;
    bool dateTaken = false;
    bool charNamed = false;
    gedcom7Input = false;

    RewindGedcom();
    if (ReadNextLine()) {
        const uint16_t start = line.LevelNumber();
        line.MarkUsed();
        for (;;) {
            if (line.IsUsed() && !ReadNextLine()) break;
            if (line.LevelNumber() <= start) break;

            if (line.TagIs("GEDC")) {
                line.MarkUsed();
                if (!ReadNextLine()) break;
                if (line.TagIs("VERS")) {
                    // GEDCOM 7.0 and every 7.x are read by the rules of version 7.
                    const char* vers = line.Value();
                    gedcom7Input = vers[0] == '7' && (vers[1] == '\0' || vers[1] == '.' || vers[1] == ' ');
                    GatherText(generalInfo.gedcomVersion, sizeof generalInfo.gedcomVersion, true);
                    version = LeadingNumber(generalInfo.gedcomVersion);
                }
                Log("GEDCOM Version:  %s\n", generalInfo.gedcomVersion);
            } else if (line.TagIs("DEST")) {
                if (std::strstr(line.Value(), "5.5") || std::strstr(line.Value(), "55")) {
                    std::strcpy(generalInfo.gedcomVersion, "5.5");
                    version = 5.5;
                }
                Log("GEDCOM Dest: %s \n", line.Value());
                line.MarkUsed();
            } else if (line.TagIs("DATE")) {
                if (dateTaken) {
                    line.MarkUsed();
                } else {
                    GatherText(generalInfo.headerDate, sizeof generalInfo.headerDate, true);
                    UpperCase(generalInfo.headerDate);
                    dateTaken = true;
                }
            } else if (line.TagIs("SOUR")) {
                char text[64 + 2 * LineValueSize];
                std::snprintf(text, sizeof text, "GEDCOM Source: %s ", line.Value());
                line.MarkUsed();
                if (!ReadNextLine()) break;
                if (line.TagIs("VERS")) {
                    std::strcat(text, line.Value());
                    line.MarkUsed();
                }
                std::strcat(text, "\n");
                AddLogEntry(text);
            } else if (line.TagIs("CHAR")) {
                charNamed = true;
                ApplyCharset(line.Value());
                Log("GEDCOM Character Set: %s \n", line.Value());
                line.MarkUsed();
            } else if (InList(line.Tag(), "VERS,SUBM,SUBN,GEDC,FORM,TIME,NOTE,NAME,CORP")) {
                line.MarkUsed();
            } else if (InList(line.Tag(),
                              "ADDR,ADR1,ADR2,CITY,STAE,POST,CTRY,PHON,DATA,COPR,LANG,CONT,CONC,FILE")) {
                SkipSubRecord(false);
            } else if (InList(line.Value(), "_SCHEMA") || line.Tag()[0] == '_') {
                SkipSubRecord(false);
            } else {
                WarnIgnoredRecord("Header");
                if (!owner.FatalFlag) SkipSubRecord(true);
            }

            if (owner.FatalFlag) return 0;
            if (line.AtEnd()) break;
        }
    }

    // A GEDCOM 7 file has no CHAR line: it is UTF-8, with or without a mark.
    if (gedcom7Input && !charNamed) ApplyCharset("UTF-8");

    if (!generalInfo.gedcomVersion[0]) {
        std::strcpy(generalInfo.gedcomVersion, "Unknown");
        version = 0;
    }
    if (anselInput) {
        AddLogEntry("\n>> Decoding ANSEL");
    } else if (GedcomInput.DeliversUtf8()) {
        AddLogEntry(GedcomInput.Encoding() == InputEncoding::Utf8Mark ? "\n>> Decoding UTF-8"
                                                                       : "\n>> Decoding UTF-16");
    } else if (valueDecoder.Selected() == ValueCharset::Utf8) {
        AddLogEntry("\n>> Decoding UTF-8");
    } else if (valueDecoder.Selected() == ValueCharset::CodePage437) {
        AddLogEntry("\n>> Decoding IBMPC");
    } else if (valueDecoder.Selected() == ValueCharset::MacRoman) {
        AddLogEntry("\n>> Decoding MACINTOSH");
    }
    AddLogEntry("\n");
    return version < 5.5 ? ErrGedcomVersion : CodeOk;
}

void GedcomParser::WriteGeneralInfo() {
    std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    CopyCut(generalInfo.conversionDate, FormatTime("%d %b %Y", local).c_str(), sizeof generalInfo.conversionDate);
    UpperCase(generalInfo.conversionDate);

    char individuals[16];
    std::snprintf(individuals, sizeof individuals, "%i", int(Counters.Individuals));
    using C = GeneralColumn;
    WriteColumns(ColumnValues<C>{Cell<C::HeaderDate>(generalInfo.headerDate), Cell<C::FormatVersion>("5"),
                                 Cell<C::SourceFileName>(generalInfo.sourceFileName),
                                 Cell<C::ConversionDate>(generalInfo.conversionDate),
                                 Cell<C::IndividualCount>(individuals)});
}

void GedcomParser::DecodeAnsel(char* text) { DecodeAnselText(text); }
