// The header pass: is this a GEDCOM file, which version, which character
// set; and the general line written at the end of the parse.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "gedcom/GedcomParser.h"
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

// The first two whitespace-separated words of the file, wherever the lines
// break, into lineLevel and lineTag; a word too long for its field becomes
// "#", which matches nothing. False when the file holds no word at all.
bool GedcomParser::ReadHeaderWords() {
    char* fields[2] = {lineLevel, lineTag};
    const size_t caps[2] = {LineLevelSize - 1, LineTagSize - 1};
    lineLevel[0] = lineTag[0] = '\0';
    int word = 0;
    size_t length = 0;
    bool inWord = false, tooLong = false;
    auto endWord = [&] {
        fields[word][length] = '\0';
        if (tooLong) std::strcpy(fields[word], "#");
        ++word;
        length = 0;
        inWord = tooLong = false;
    };
    while (word < 2 && GedcomInput.ReadLine(rawLine, RawLineSize)) {
        for (const char* p = rawLine; *p && word < 2; ++p) {
            if (std::isspace(static_cast<unsigned char>(*p))) {
                if (inWord) endWord();
                continue;
            }
            inWord = true;
            if (length < caps[word]) fields[word][length++] = *p;
            else tooLong = true;
        }
    }
    if (inWord && word < 2) endWord();
    return word > 0;
}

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
    const bool anyWord = ReadHeaderWords();
    if (GedcomInput.Failed()) {
        FatalError("\nFatal Error #GP02 reading GEDCOM file    \nGEDCOM Processing Terminated\n");
        return ErrEmptyGedcom;
    }
    if (!anyWord) return ErrEmptyGedcom;
    if (std::strcmp(lineLevel, "0") != 0 || std::strcmp(lineTag, "HEAD") != 0) return ErrNotGedcom;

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
        const uint16_t start = CurrentLevel();
        lineUsed = true;
        for (;;) {
            if (lineUsed && !ReadNextLine()) break;
            if (CurrentLevel() <= start) break;

            if (std::strcmp(lineTag, "GEDC") == 0) {
                lineUsed = true;
                if (!ReadNextLine()) break;
                if (std::strcmp(lineTag, "VERS") == 0) {
                    // GEDCOM 7.0 and every 7.x are read by the rules of version 7.
                    gedcom7Input = lineValue[0] == '7' && (lineValue[1] == '\0' || lineValue[1] == '.' ||
                                                           lineValue[1] == ' ');
                    GatherText(generalInfo.gedcomVersion, sizeof generalInfo.gedcomVersion, true);
                    version = LeadingNumber(generalInfo.gedcomVersion);
                }
                Log("GEDCOM Version:  %s\n", generalInfo.gedcomVersion);
            } else if (std::strcmp(lineTag, "DEST") == 0) {
                if (std::strstr(lineValue, "5.5") || std::strstr(lineValue, "55")) {
                    std::strcpy(generalInfo.gedcomVersion, "5.5");
                    version = 5.5;
                }
                Log("GEDCOM Dest: %s \n", lineValue);
                lineUsed = true;
            } else if (std::strcmp(lineTag, "DATE") == 0) {
                if (dateTaken) {
                    lineUsed = true;
                } else {
                    GatherText(generalInfo.headerDate, sizeof generalInfo.headerDate, true);
                    UpperCase(generalInfo.headerDate);
                    dateTaken = true;
                }
            } else if (std::strcmp(lineTag, "SOUR") == 0) {
                char text[64 + 2 * LineValueSize];
                std::snprintf(text, sizeof text, "GEDCOM Source: %s ", lineValue);
                lineUsed = true;
                if (!ReadNextLine()) break;
                if (std::strcmp(lineTag, "VERS") == 0) {
                    std::strcat(text, lineValue);
                    lineUsed = true;
                }
                std::strcat(text, "\n");
                AddLogEntry(text);
            } else if (std::strcmp(lineTag, "CHAR") == 0) {
                charNamed = true;
                ApplyCharset(lineValue);
                Log("GEDCOM Character Set: %s \n", lineValue);
                lineUsed = true;
            } else if (InList(lineTag, "VERS,SUBM,SUBN,GEDC,FORM,TIME,NOTE,NAME,CORP")) {
                lineUsed = true;
            } else if (InList(lineTag,
                              "ADDR,ADR1,ADR2,CITY,STAE,POST,CTRY,PHON,DATA,COPR,LANG,CONT,CONC,FILE")) {
                SkipSubRecord(false);
            } else if (InList(lineValue, "_SCHEMA") || lineTag[0] == '_') {
                SkipSubRecord(false);
            } else {
                WarnIgnoredRecord("Header");
                if (!owner.FatalFlag) SkipSubRecord(true);
            }

            if (owner.FatalFlag) return 0;
            if (endOfFile) break;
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
