#include "gedcom/GedcomParser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

uint32_t NextNoteId = 0;

namespace {
// The reader writes entries 0 to 9 of the temp-file table.
constexpr int ParseFileCount = 10;
constexpr size_t OutputBufferSize = size_t(1) << 16;

// Whether the n bytes hold a tab or a byte of 0x80 or above, eight bytes at
// a time.
bool HasTabOrHighByte(const char* text, size_t n) {
    constexpr uint64_t Highs = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, text + i, 8);
        if (HasTabByte(v) != 0 || (v & Highs) != 0) return true;
    }
    for (; i < n; ++i)
        if (text[i] == '\t' || static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

// A warning or log entry about a line ends with the line's own newline; a
// line read in pieces (or the file's last line) has none, so one is added.
const char* LineEnd(const char* raw) {
    size_t n = std::strlen(raw);
    return n > 0 && raw[n - 1] == '\n' ? "" : "\n";
}
}  // namespace

GedcomParser::GedcomParser(RunContext& context)
    : owner(context), rawLine(new char[RawLineSize]()), noteRecordText(new char[NoteTextSize]()) {
    Counters.LinesRead = 0;
    Counters.Warnings = 0;
    Counters.Individuals = 0;
    Counters.Names = 0;
    Counters.Families = 0;
    Counters.Events = 0;
    Counters.Notes = 0;
    Counters.Sources = 0;
    Counters.Repositories = 0;
    Counters.Citations = 0;
    Counters.RepoCitations = 0;
    Counters.ChildLinks = 0;
    NextNoteId = 0;
    endOfFile = false;
    showProgress = false;
    anselInput = false;
    if (GedcomInput.DeliversUtf8()) valueDecoder.Select(ValueCharset::Utf8);
}

GedcomParser::~GedcomParser() {
    delete[] rawLine;
    delete[] noteRecordText;
}

// ---- Small text helpers -------------------------------------------------

uint16_t GedcomParser::CurrentLevel() const {
    // atoi of a text of at most four characters, without its cost per call.
    const char* p = lineLevel;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + (*p - '0');
    return static_cast<uint16_t>(negative ? -value : value);
}

bool GedcomParser::InList(const char* text, const char* list) {
    return std::strstr(list, text) != nullptr;
}

void GedcomParser::AppendCut(char* field, size_t maxChars, const char* text) {
    const size_t have = strnlen(field, maxChars);
    if (have >= maxChars) return;
    const size_t n = strnlen(text, maxChars - have);
    std::memcpy(field + have, text, n);
    field[have + n] = '\0';
}

void GedcomParser::TabsToSpaces(char* text) {
    for (char* p = text; (p = std::strchr(p, '\t')) != nullptr; ++p) *p = ' ';
}

bool GedcomParser::WriteLine(int fileIndex, const char* text) {
    std::FILE* f = TempFileTable[fileIndex].Handle;
    if (!f || std::fputs(text, f) < 0) {
        ReportWriteError(fileIndex);
        return false;
    }
    return true;
}

bool GedcomParser::WriteColumns(int fileIndex, const char* const* columns, size_t count) {
    if (count == 0) return WriteLine(fileIndex, "\n");
    // The lengths first, then the line in one piece: the columns, a tab
    // between two, a newline at the end.
    size_t lengths[MaxOutputColumns];
    size_t total = count;
    for (size_t k = 0; k < count; ++k) {
        const size_t n = std::strlen(columns[k]);
        if (k < MaxOutputColumns) lengths[k] = n;
        total += n;
    }
    if (outputCapacity < total) {
        outputLine.reset(new char[total]);
        outputCapacity = total;
    }
    char* out = outputLine.get();
    for (size_t k = 0; k < count; ++k) {
        const size_t n = k < MaxOutputColumns ? lengths[k] : std::strlen(columns[k]);
        std::memcpy(out, columns[k], n);
        out += n;
        *out++ = '\t';
    }
    out[-1] = '\n';
    // The reader's files belong to the reader alone: no stream locking.
    std::FILE* f = TempFileTable[fileIndex].Handle;
    if (!f || fwrite_unlocked(outputLine.get(), 1, total, f) != total) {
        ReportWriteError(fileIndex);
        return false;
    }
    return true;
}

// ---- Fatal errors --------------------------------------------------------

void GedcomParser::FatalError(const char* text) {
    owner.view().ShowMessage(text, "GedcomParser", MessageIcon::Error);
    owner.FatalFlag = 1;
    AddLogEntry(text);
    DiscardParseFiles();
}

void GedcomParser::ReportWriteError(int fileIndex) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "\nFatal Error #GP01 writing to file: %s    \nGEDCOM Processing Terminated\n",
                  TempFileTable[fileIndex].Name);
    FatalError(text);
}

void GedcomParser::DiscardParseFiles() {
    for (int i = 0; i < ParseFileCount; ++i) {
        if (!TempFileTable[i].Handle) continue;
        CloseStream(TempFileTable[i].Handle);
        TempFileTable[i].Handle = nullptr;
        std::remove(TempFilePath(owner, i).c_str());
    }
    GedcomInput.Close();
}

void GedcomParser::RewindGedcom() {
    GedcomInput.Rewind();
    Counters.LinesRead = 0;
    endOfFile = false;
    voidLevel = -1;
    ForgetLookAheads();
}

void GedcomParser::ForgetLookAheads() {
    for (LookAheadAnswer& a : lookAheadAnswers_) a = LookAheadAnswer{};
    lookAheadNext_ = 0;
}

// ---- Warnings ------------------------------------------------------------

void GedcomParser::WarnIgnoredRecord(const char* recordKind) {
    // The warning counts whether or not its line could be written.
    ++Counters.Warnings;
    if (std::FILE* log = TempFileTable[TmpErrLog].Handle) {
        if (std::fprintf(log, "%-14s Record on line %6d ignored: %s%s", recordKind,
                         int(Counters.LinesRead), rawLine, LineEnd(rawLine)) < 0)
            ReportWriteError(TmpErrLog);
    }
}

void GedcomParser::SkipSubRecord(bool logIgnored) {
    const uint16_t start = CurrentLevel();
    if (endOfFile) return;
    char entry[64 + RawLineSize];
    for (;;) {
        if (logIgnored) {
            std::snprintf(entry, sizeof entry, "Tag Ignored on Line %6d: %s%s",
                          int(Counters.LinesRead), rawLine, LineEnd(rawLine));
            AddLogEntry(entry);
        }
        lineUsed = true;
        if (!ReadNextLine()) return;
        if (CurrentLevel() <= start) return;
        if (endOfFile) return;
    }
}

// ---- The line reader -----------------------------------------------------

bool GedcomParser::ReadNextLine() {
    for (;;) {
        size_t textLength = 0;
        if (!GedcomInput.ReadLine(rawLine, RawLineSize, textLength)) {
            if (GedcomInput.AtEnd() || !GedcomInput.IsOpen()) {
                endOfFile = true;
                return false;
            }
            FatalError("\nFatal Error #GP02 reading GEDCOM file    \nGEDCOM Processing Terminated\n");
            return false;
        }
        if (showProgress && Counters.LinesRead % 100 == 0) StepProgress(owner, 0);
        ++Counters.LinesRead;
        lineUsed = false;

        lineLevel[0] = lineTag[0] = lineValue[0] = '\0';
        valueIsText = false;
        // The words end at a zero byte or at the line's newline, which is
        // only ever its last byte.
        const char* p = rawLine;
        const char* end = rawLine + textLength;
        if (end > p && end[-1] == '\n') --end;
        bool bad = false;

        while (p < end && *p == ' ') ++p;
        size_t n = 0;
        while (p < end && *p != ' ') {
            if (n == LineLevelSize - 1) { bad = true; break; }
            lineLevel[n++] = *p++;
        }
        lineLevel[n] = '\0';
        if (!bad && n == 0) continue;                  // a blank line

        if (!bad) {
            while (p < end && *p == ' ') ++p;
            n = 0;
            // A tag has at most 23 characters; a cross-reference id may be
            // as long as the line (the buffer holds a whole line).
            while (p < end && *p != ' ') {
                if (n == LineTagSize - 1 && lineTag[0] != '@') { bad = true; break; }
                lineTag[n++] = *p++;
            }
            lineTag[n] = '\0';
        }
        if (!bad) {
            while (p < end && *p == ' ') ++p;
            n = size_t(end - p);
            if (n > LineValueSize - 1) {
                bad = true;
            } else {
                std::memcpy(lineValue, p, n);
                lineValue[n] = '\0';
            }
        }
        if (!bad) {
            // A value of plain ASCII without tabs is what every decoder
            // would leave it.
            if (lineValue[0] && HasTabOrHighByte(lineValue, n)) {
                TabsToSpaces(lineValue);
                if (anselInput) DecodeAnsel(lineValue);
                else valueDecoder.Decode(lineValue);
            }
            if (lineTag[0]) {
                if (!gedcom7Input || ApplyVersion7Rules()) return true;
                continue;                              // dropped by the GEDCOM 7 rules
            }
        }

        // A line that cannot be split is dropped with a warning.
        lineLevel[0] = lineTag[0] = lineValue[0] = '\0';
        WarnIgnoredRecord("GedCom");
        if (owner.FatalFlag) return false;
    }
}

// The lines of a GEDCOM 7 file differ from those of GEDCOM 5.5 in a few
// spellings, turned here into what the readers know:
// - a pointer to @VOID@ means "no pointer": the line and its sub-lines are
//   dropped without a trace, so no link to nowhere is made;
// - a value that begins with "@@" begins with one '@', and is text, never a
//   pointer;
// - a shared note record '0 @N1@ SNOTE text' is read as '0 @N1@ NOTE text',
//   and a pointer 'n SNOTE @N1@' as 'n NOTE @N1@'.
bool GedcomParser::ApplyVersion7Rules() {
    const uint16_t level = CurrentLevel();
    if (voidLevel >= 0) {
        if (level > voidLevel) return false;
        voidLevel = -1;
    }
    if (lineValue[0] == '@') {
        if (std::strcmp(lineValue, "@VOID@") == 0) {
            static const char* const pointerTags[] = {"FAMC", "FAMS", "HUSB", "WIFE", "CHIL", "ASSO",
                                                      "SOUR", "REPO", "NOTE", "SNOTE"};
            for (const char* tag : pointerTags) {
                if (std::strcmp(lineTag, tag) == 0) {
                    voidLevel = level;
                    return false;
                }
            }
        } else if (lineValue[1] == '@') {
            std::memmove(lineValue, lineValue + 1, std::strlen(lineValue));
            valueIsText = true;
        }
    }
    if (std::strcmp(lineTag, "SNOTE") == 0) {
        std::strcpy(lineTag, "NOTE");
    } else if (lineTag[0] == '@' && std::strcmp(lineLevel, "0") == 0 &&
               std::strncmp(lineValue, "SNOTE", 5) == 0 && (lineValue[5] == '\0' || lineValue[5] == ' ')) {
        std::memmove(lineValue, lineValue + 1, std::strlen(lineValue));
    }
    return true;
}

bool GedcomParser::LookAheadForTag(const char* tag, uint16_t level) {
    // A search from an earlier line answers for this one as long as the
    // reader has not yet read the line that answer rests on: the lines
    // between hold no such tag.
    const bool deeper = CurrentLevel() > level;
    const uint32_t here = Counters.LinesRead;
    for (const LookAheadAnswer& a : lookAheadAnswers_) {
        if (deeper && a.untilLine != 0 && a.level == level && here >= a.fromLine && here < a.untilLine &&
            std::strcmp(a.tag, tag) == 0)
            return a.found;
    }

    char savedLevel[LineLevelSize], savedTag[LineWordSize], savedValue[LineValueSize];
    std::memcpy(savedLevel, lineLevel, sizeof savedLevel);
    std::memcpy(savedTag, lineTag, sizeof savedTag);
    std::memcpy(savedValue, lineValue, sizeof savedValue);

    int64_t position = 0;
    if (!GedcomInput.GetPos(position)) {
        FatalError("\nFatal Error #GP03 getting file position    \n");
        return false;
    }

    bool found = false;
    uint32_t lineNumber = here;
    bool stopped = false;
    if (deeper) {
        // The lines looked at are neither counted nor decoded nor checked,
        // and rawLine keeps the current line.
        char line[RawLineSize];
        while (!found && GedcomInput.ReadLine(line, sizeof line)) {
            ++lineNumber;
            char first[32] = "", second[32] = "";
            const char* p = line;
            char* words[2] = {first, second};
            for (char* word : words) {
                while (*p == ' ' || *p == '\t') ++p;
                size_t n = 0;
                while (*p && *p != ' ' && *p != '\t' && *p != '\n') {
                    if (n < 31) word[n++] = *p;
                    ++p;
                }
                word[n] = '\0';
            }
            if (!first[0]) continue;                   // a blank line
            if (std::strcmp(second, tag) == 0) found = true;
            if (static_cast<uint16_t>(std::atoi(first)) <= level) {
                stopped = true;
                break;
            }
        }
    }
    // Kept unless the file could not be read to its end.
    if (deeper && (found || stopped || GedcomInput.AtEnd())) {
        LookAheadAnswer& a = lookAheadAnswers_[lookAheadNext_];
        lookAheadNext_ = (lookAheadNext_ + 1) % LookAheadAnswers;
        CopyCut(a.tag, tag, sizeof a.tag);
        a.level = level;
        a.found = found;
        a.fromLine = here;
        a.untilLine = found || stopped ? lineNumber : UINT32_MAX;
    }

    if (!GedcomInput.SetPos(position)) {
        FatalError("\nFatal Error #GP04 setting file position    \n");
        return false;
    }
    std::memcpy(lineLevel, savedLevel, sizeof savedLevel);
    std::memcpy(lineTag, savedTag, sizeof savedTag);
    std::memcpy(lineValue, savedValue, sizeof savedValue);
    return found;
}

// ---- Records -------------------------------------------------------------

void GedcomParser::RecordLoop() {
    lineUsed = true;
    if (endOfFile) return;
    for (;;) {
        if (owner.CancelFlag) return;
        if (lineUsed && !ReadNextLine()) return;
        const uint32_t lineBefore = Counters.LinesRead;

        if (std::strcmp(lineLevel, "0") != 0) {
            WarnIgnoredRecord("Record Loop");
            if (!owner.FatalFlag) SkipSubRecord(true);
        } else if (std::strcmp(lineValue, "INDI") == 0) {
            ++Counters.Individuals;
            ReadIndividual();
        } else if (std::strcmp(lineValue, "FAM") == 0) {
            ++Counters.Families;
            ReadFamily();
        } else if (std::strcmp(lineValue, "SOUR") == 0) {
            ReadSourceRecord();
            ++Counters.Sources;
        } else if (std::strcmp(lineValue, "REPO") == 0) {
            ++Counters.Repositories;
            ReadRepositoryRecord();
        } else if (std::strncmp(lineValue, "NOTE", 4) == 0) {
            ReadNoteRecord();
        } else if (std::strcmp(lineTag, "SUB") == 0 || std::strcmp(lineTag, "HEAD") == 0) {
            SkipSubRecord(false);
        } else if (std::strcmp(lineTag, "TRLR") == 0) {
            endOfFile = true;
            return;
        } else if (InList(lineValue, "SUBM ,SUBN,OBJE")) {
            SkipSubRecord(false);
        } else if (lineTag[0] == '_') {
            SkipSubRecord(true);
        } else {
            WarnIgnoredRecord("Level 0 Tag");
            if (!owner.FatalFlag) SkipSubRecord(true);
        }

        if (owner.FatalFlag || endOfFile) return;
        // A record reader always moves on; should one leave its own record
        // line pending, the record is skipped rather than read forever.
        if (!lineUsed && Counters.LinesRead == lineBefore) SkipSubRecord(false);
    }
}

bool GedcomParser::ParseGedcomFile() {
    for (int i = 0; i < ParseFileCount; ++i) {
        std::string path = TempFilePath(owner, i);
        TempFileTable[i].Handle = CreateRunFile(path, "w");
        if (!TempFileTable[i].Handle) {
            char text[64 + 4096];
            std::snprintf(text, sizeof text, "Problem opening %s    \n", path.c_str());
            owner.view().ShowMessage(text, "GedcomParser", MessageIcon::Warning);
            DiscardParseFiles();
            owner.FatalFlag = 1;
            return false;
        }
        // Large stream buffers: the files are written line by line, and a
        // system call per 4 KB would cost more than the writing itself.
        GiveStreamBuffer(TempFileTable[i].Handle, OutputBufferSize);
    }

    RewindGedcom();
    showProgress = true;
    {
        // The record loop logs every user-defined line it skips: thousands
        // of entries in a large file, written together.
        LogBatch batch;
        RecordLoop();
    }
    showProgress = false;

    if (owner.CancelFlag || owner.FatalFlag) {
        StepProgress(owner, 1);
        return false;
    }
    WriteGeneralInfo();
    if (owner.FatalFlag) return false;

    // Buffered writes show their failure only when they reach the disk:
    // every file is flushed before the parse counts as done.
    for (int i = 0; i < ParseFileCount; ++i) {
        if (std::fflush(TempFileTable[i].Handle) != 0 || std::ferror(TempFileTable[i].Handle)) {
            ReportWriteError(i);
            return false;
        }
    }
    if (std::FILE* log = TempFileTable[TmpErrLog].Handle) {
        if (std::fflush(log) != 0 || std::ferror(log)) {
            ReportWriteError(TmpErrLog);
            return false;
        }
    }
    int failed = -1;
    for (int i = 0; i < ParseFileCount; ++i) {
        if (CloseStream(TempFileTable[i].Handle) != 0 && failed < 0) failed = i;
        TempFileTable[i].Handle = nullptr;
    }
    GedcomInput.Close();
    if (failed >= 0) {
        ReportWriteError(failed);
        for (int i = 0; i < ParseFileCount; ++i) std::remove(TempFilePath(owner, i).c_str());
        return false;
    }
    return true;
}
