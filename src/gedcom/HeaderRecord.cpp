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

// Only ASCII letters change, so ANSEL and UTF-8 bytes stay untouched.
void UpperCase(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 'a' + 'A');
}

// The leading decimal number of a version text ("5.5.1" gives 5.5); read by
// hand so that the locale's decimal sign plays no part.
double LeadingNumber(const char* text) {
    // For "5.5.1", the whole part is 5, the first '.' adds 0.5, and the second '.' ends the scan,
    // giving 5.5. A text that does not begin with digits gives 0.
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

// Tries a case-insensitive comparison at each position of text in turn.
bool ContainsNoCase(const char* text, const char* part) {
    size_t n = std::strlen(part);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, part, n) == 0) return true;
    return false;
}

void Log(const char* format, const char* value) {
    // The buffer has room for a full line value plus the format text; snprintf cuts anything
    // longer.
    char text[64 + LineValueSize];
    std::snprintf(text, sizeof text, format, value);
    AddLogEntry(text);
}

}  // namespace

// A CHAR line: ANSEL is decoded by its own table, the other character sets
// that Windows-1252 cannot take as they are go through ICU. A UTF-16 file or
// one with a UTF-8 mark is UTF-8 whatever its header says.
void GedcomParser::ApplyCharset(const char* charValue) {
    // Input that already arrives as UTF-8 keeps the UTF-8 decoder whatever CHAR says.
    if (GedcomInput.DeliversUtf8()) return;
    // Only this test is case-sensitive. ANSEL is tested first, so it wins over a value that names
    // another set too. A value naming none of these sets leaves the decoder as it was selected
    // before.
    if (std::strstr(charValue, "ANSEL")) {
        anselInput_ = true;
    } else if (ContainsNoCase(charValue, "UTF-8") || ContainsNoCase(charValue, "UTF8")) {
        valueDecoder_.Select(ValueCharset::Utf8);
    } else if (ContainsNoCase(charValue, "IBMPC") || ContainsNoCase(charValue, "IBM PC")) {
        valueDecoder_.Select(ValueCharset::CodePage437);
    } else if (ContainsNoCase(charValue, "MACINTOSH")) {
        valueDecoder_.Select(ValueCharset::MacRoman);
    }
}

int GedcomParser::ReadHeader() {
    // This is the default until a CHAR line, or the GEDCOM 7 rule below, selects another decoder.
    valueDecoder_.Select(GedcomInput.DeliversUtf8() ? ValueCharset::Utf8 : ValueCharset::AsIs);

    RewindGedcom();
    const int first = CheckFirstWords(line_);
    // The read failure is checked before the code, since a failed read could be judged as empty
    // input.
    if (GedcomInput.Failed()) {
        FatalError("\nFatal Error #GP02 reading GEDCOM file    \nGEDCOM Processing Terminated\n");
        return ErrEmptyGedcom;
    }
    if (first != CodeOk) return first;

    // The reset makes each call start from an empty header record.
    generalInfo_ = GeneralInfo{};
    CopyCut(generalInfo_.sourceFileName, owner_.GedcomFileName.c_str(), sizeof generalInfo_.sourceFileName);
    // The name is a column of the general line: a tab, CR or LF in it would
    // add a column or a line.
    for (char* p = generalInfo_.sourceFileName; *p; ++p)
        if (*p == '\t' || *p == '\r' || *p == '\n') *p = ' ';
    double version = 0;
    bool dateTaken = false;
    bool charNamed = false;
    gedcom7Input_ = false;

    // The input is rewound again because CheckFirstWords has consumed the first words.
    RewindGedcom();
    if (ReadNextLine()) {
        // start is the level of the HEAD line. The loop stops at the first line whose level is not
        // deeper, which is the next record.
        const uint16_t start = line_.LevelNumber();
        line_.MarkUsed();
        for (;;) {
            // A line left unused, such as the line read after GEDC or SOUR that was not VERS, is
            // handled on the next turn without reading a new line.
            if (line_.IsUsed() && !ReadNextLine()) break;
            if (line_.LevelNumber() <= start) break;

            if (line_.TagIs("GEDC")) {
                line_.MarkUsed();
                if (!ReadNextLine()) break;
                if (line_.TagIs("VERS")) {
                    // GEDCOM 7.0 and every 7.x are read by the rules of version 7.
                    const char* vers = line_.Value();
                    // "7", "7.0" and "7.1" set the flag, while "70" does not.
                    gedcom7Input_ = vers[0] == '7' && (vers[1] == '\0' || vers[1] == '.' || vers[1] == ' ');
                    GatherText(generalInfo_.gedcomVersion, sizeof generalInfo_.gedcomVersion, true);
                    // When both a GEDC version and a DEST line appear, the later one sets version.
                    version = LeadingNumber(generalInfo_.gedcomVersion);
                }
                Log("GEDCOM Version:  %s\n", generalInfo_.gedcomVersion);
            } else if (line_.TagIs("DEST")) {
                if (std::strstr(line_.Value(), "5.5") || std::strstr(line_.Value(), "55")) {
                    std::strcpy(generalInfo_.gedcomVersion, "5.5");
                    version = 5.5;
                }
                Log("GEDCOM Dest: %s \n", line_.Value());
                line_.MarkUsed();
            } else if (line_.TagIs("DATE")) {
                // Only the first DATE is gathered, and later ones are just marked used.
                if (dateTaken) {
                    line_.MarkUsed();
                } else {
                    GatherText(generalInfo_.headerDate, sizeof generalInfo_.headerDate, true);
                    UpperCase(generalInfo_.headerDate);
                    dateTaken = true;
                }
            } else if (line_.TagIs("SOUR")) {
                // The buffer has room for two line values: the source and its VERS.
                char text[64 + 2 * LineValueSize];
                std::snprintf(text, sizeof text, "GEDCOM Source: %s ", line_.Value());
                line_.MarkUsed();
                if (!ReadNextLine()) break;
                if (line_.TagIs("VERS")) {
                    std::strcat(text, line_.Value());
                    line_.MarkUsed();
                }
                std::strcat(text, "\n");
                AddLogEntry(text);
            } else if (line_.TagIs("CHAR")) {
                charNamed = true;
                ApplyCharset(line_.Value());
                Log("GEDCOM Character Set: %s \n", line_.Value());
                line_.MarkUsed();
            } else if (InList(line_.Tag(), "VERS,SUBM,SUBN,GEDC,FORM,TIME,NOTE,NAME,CORP")) {
                line_.MarkUsed();
            } else if (InList(line_.Tag(),
                              "ADDR,ADR1,ADR2,CITY,STAE,POST,CTRY,PHON,DATA,COPR,LANG,CONT,CONC,FILE")) {
                SkipSubRecord(false);
            } else if (InList(line_.Value(), "_SCHEMA") || line_.Tag()[0] == '_') {
                SkipSubRecord(false);
            } else {
                // An unknown tag is warned about and then skipped together with its sub-lines,
                // unless the warning was fatal.
                WarnIgnoredRecord("Header");
                if (!owner_.FatalFlag) SkipSubRecord(true);
            }

            // A fatal error returns 0 at once, before the version check.
            if (owner_.FatalFlag) return 0;
            if (line_.AtEnd()) break;
        }
    }

    // A GEDCOM 7 file has no CHAR line: it is UTF-8, with or without a mark.
    if (gedcom7Input_ && !charNamed) ApplyCharset("UTF-8");

    // With no version found, version stays 0, so the result below is ErrGedcomVersion.
    if (!generalInfo_.gedcomVersion[0]) {
        std::strcpy(generalInfo_.gedcomVersion, "Unknown");
        version = 0;
    }
    if (anselInput_) {
        AddLogEntry("\n>> Decoding ANSEL");
    } else if (GedcomInput.DeliversUtf8()) {
        AddLogEntry(GedcomInput.Encoding() == InputEncoding::Utf8Mark ? "\n>> Decoding UTF-8"
                                                                       : "\n>> Decoding UTF-16");
    } else if (valueDecoder_.Selected() == ValueCharset::Utf8) {
        AddLogEntry("\n>> Decoding UTF-8");
    } else if (valueDecoder_.Selected() == ValueCharset::CodePage437) {
        AddLogEntry("\n>> Decoding IBMPC");
    } else if (valueDecoder_.Selected() == ValueCharset::MacRoman) {
        AddLogEntry("\n>> Decoding MACINTOSH");
    }
    AddLogEntry("\n");
    // 5.5.1 reads as 5.5 and passes, as does 7.0. 5.3 fails.
    return version < 5.5 ? ErrGedcomVersion : CodeOk;
}

void GedcomParser::WriteGeneralInfo() {
    std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // The month name from %b follows the locale, and is then uppercased as the header date was.
    CopyCut(generalInfo_.conversionDate, FormatTime("%d %b %Y", local).c_str(), sizeof generalInfo_.conversionDate);
    UpperCase(generalInfo_.conversionDate);

    // 16 characters hold any int written with "%i".
    char individuals[16];
    std::snprintf(individuals, sizeof individuals, "%i", int(Counters.Individuals));
    using C = GeneralColumn;
    // The format version column is always "5", whatever version the input had.
    WriteColumns(ColumnValues<C>{Cell<C::HeaderDate>(generalInfo_.headerDate), Cell<C::FormatVersion>("5"),
                                 Cell<C::SourceFileName>(generalInfo_.sourceFileName),
                                 Cell<C::ConversionDate>(generalInfo_.conversionDate),
                                 Cell<C::IndividualCount>(individuals)});
}

// The ANSEL decoding itself is done by DecodeAnselText.
void GedcomParser::DecodeAnsel(char* text) { DecodeAnselText(text); }
