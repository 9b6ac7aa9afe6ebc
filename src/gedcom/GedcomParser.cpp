#include "gedcom/GedcomParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gedcom/ReaderSupport.h"
#include "run/Logs.h"
#include "run/Run.h"
#include "run/RunFiles.h"
#include "run/StreamBuffers.h"

namespace {

// A warning or log entry about a line ends with the line's own newline; a
// line read in pieces (or the file's last line) has none, so one is added.
const char* LineEnd(const char* raw) {
    size_t n = std::strlen(raw);
    return n > 0 && raw[n - 1] == '\n' ? "" : "\n";
}
}  // namespace

GedcomParser::GedcomParser(RunContext& context)
    : owner_(context),
      line_(GedcomInput),
      recordId_(new char[RawLineSize]()),
      noteRecordText_(new char[NoteTextSize]()) {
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
    if (GedcomInput.DeliversUtf8()) valueDecoder_.Select(ValueCharset::Utf8);
}

GedcomParser::~GedcomParser() = default;

// ---- Small text helpers -------------------------------------------------

bool GedcomParser::InList(const char* text, const char* list) {
    return std::strstr(list, text) != nullptr;
}

void GedcomParser::AppendCut(char* field, size_t maxChars, const char* text) {
    FieldAppender(field, maxChars).Append(text);
}

bool GedcomParser::WriteLine(int fileIndex, const char* text) {
    std::FILE* f = TempFileTable[fileIndex].Handle;
    if (!f || std::fputs(text, f) < 0) {
        ReportWriteError(fileIndex);
        return false;
    }
    return true;
}

namespace {

#if defined(__SSE2__)

// Whether the 16 bytes from p lie in one page, so that reading them cannot
// fault wherever in them the text ends.
inline bool InOnePage(const char* p) { return (reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - 16; }

// Copies the columns to [out, end), a tab between two and a newline at the
// end; returns the end of the line, or nullptr when it does not fit. Most
// columns are empty or short: a column is taken 16 bytes at a time, stored
// whole and its end looked for among them; what was stored past the end is
// covered by the next column or lies past the line. The bytes read past a
// column's end lie in the same page as the column and are never used, which
// the sanitizers cannot know.
__attribute__((no_sanitize("address", "thread"))) char* CopyColumns(char* out, char* const end,
                                                                     const char* const* columns, size_t count) {
    constexpr int ShortChunks = 2;   // a longer column is measured and copied whole
    const __m128i zero = _mm_setzero_si128();
    for (size_t k = 0; k < count; ++k) {
        const char* text = columns[k];
        if (text[0] != '\0') {
            for (int chunks = 0;; ++chunks) {
                if (chunks == ShortChunks || size_t(end - out) <= 16 || !InOnePage(text)) {
                    // A long column, or near the end of the room or of a page.
                    const size_t length = std::strlen(text);
                    if (size_t(end - out) <= length) return nullptr;
                    std::memcpy(out, text, length);
                    out += length;
                    break;
                }
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
                const unsigned ends = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
                if (ends != 0) {
                    out += __builtin_ctz(ends);
                    break;
                }
                out += 16;
                text += 16;
            }
        }
        if (out == end) return nullptr;
        *out++ = '\t';
    }
    out[-1] = '\n';
    return out;
}

#else

// Copies the columns to [out, end), a tab between two and a newline at the
// end; returns the end of the line, or nullptr when it does not fit. Most
// columns are short (or empty) and are copied byte by byte on the way to
// their end; only the rest of a longer one is measured and copied whole.
char* CopyColumns(char* out, char* const end, const char* const* columns, size_t count) {
    constexpr size_t ShortColumn = 16;
    for (size_t k = 0; k < count; ++k) {
        const char* text = columns[k];
        if (size_t(end - out) > ShortColumn) {
            size_t i = 0;
            for (; i < ShortColumn && text[i] != '\0'; ++i) out[i] = text[i];
            out += i;
            if (i < ShortColumn) {
                *out++ = '\t';
                continue;
            }
            text += i;
        }
        const size_t length = std::strlen(text);
        if (size_t(end - out) <= length) return nullptr;
        std::memcpy(out, text, length);
        out += length;
        *out++ = '\t';
    }
    out[-1] = '\n';
    return out;
}

#endif

}  // namespace

bool GedcomParser::WriteColumns(int fileIndex, const char* const* columns, size_t count) {
    std::FILE* f = TempFileTable[fileIndex].Handle;
    if (!f) {
        ReportWriteError(fileIndex);
        return false;
    }
    const bool blocked = blockOutput_ && fileIndex < ParseFileCount;
    if (blocked) {
        // Straight into the file's block; a line that does not fit in what
        // is left of it is built again in the emptied block.
        OutputBlock& block = outputBlocks_[fileIndex];
        char* data = block.data.get();
        if (char* lineEnd = CopyColumns(data + block.used, data + outputBlockBytes_, columns, count)) {
            block.used = size_t(lineEnd - data);
            return true;
        }
        if (!FlushOutputBlock(fileIndex)) return false;
        data = block.data.get();   // the full block went to the writer thread
        if (char* lineEnd = CopyColumns(data, data + outputBlockBytes_, columns, count)) {
            block.used = size_t(lineEnd - data);
            return true;
        }
    }
    // A line of its own (the file's block, if any, was emptied above): its
    // length first, then the line in one piece, once the writer thread has
    // written the blocks before it.
    if (writer_.Running()) {
        const int failed = writer_.Settle();
        if (failed >= 0) {
            ReportWriteError(failed);
            return false;
        }
    }
    size_t total = count;
    for (size_t k = 0; k < count; ++k) total += std::strlen(columns[k]);
    if (outputCapacity_ < total) {
        outputLine_.reset(new char[total]);
        outputCapacity_ = total;
    }
    char* const text = outputLine_.get();
    CopyColumns(text, text + total, columns, count);
    // The reader's files belong to the reader alone: no stream locking.
    if (fwrite_unlocked(text, 1, total, f) != total) {
        ReportWriteError(fileIndex);
        return false;
    }
    return true;
}

bool GedcomParser::FlushOutputBlock(int fileIndex) {
    OutputBlock& block = outputBlocks_[fileIndex];
    const size_t n = block.used;
    block.used = 0;
    std::FILE* f = TempFileTable[fileIndex].Handle;
    if (writer_.Running()) {
        // A block the thread failed to write is reported at the next hand-off.
        const int failed = writer_.Failed();
        if (failed >= 0) {
            ReportWriteError(failed);
            return false;
        }
        if (n > 0 && f) {
            block.data = writer_.Hand(f, fileIndex, std::move(block.data), n);
            return true;
        }
    }
    if (n > 0 && (!f || fwrite_unlocked(block.data.get(), 1, n, f) != n)) {
        ReportWriteError(fileIndex);
        return false;
    }
    return true;
}

// ---- Fatal errors --------------------------------------------------------

void GedcomParser::FatalError(const char* text) {
    // The blocks on the writer thread were handed before whatever failed
    // now: a failed write among them is the error that came first.
    std::string earlier;
    const int failed = writer_.Finish();
    if (failed >= 0) {
        earlier = WriteErrorText(failed);
        text = earlier.c_str();
    }
    owner_.view().ShowMessage(text, "GedcomParser", MessageIcon::Error);
    owner_.FatalFlag = 1;
    AddLogEntry(text);
    DiscardParseFiles();
}

std::string GedcomParser::WriteErrorText(int fileIndex) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "\nFatal Error #GP01 writing to file: %s    \nGEDCOM Processing Terminated\n",
                  TempFileTable[fileIndex].Name);
    return text;
}

void GedcomParser::ReportWriteError(int fileIndex) { FatalError(WriteErrorText(fileIndex).c_str()); }

void GedcomParser::DiscardParseFiles() {
    // The thread lets go of the streams before they are closed.
    writer_.Stop();
    blockOutput_ = false;
    for (int i = 0; i < ParseFileCount; ++i) {
        outputBlocks_[i].used = 0;
        if (!TempFileTable[i].Handle) continue;
        CloseStream(TempFileTable[i].Handle);
        TempFileTable[i].Handle = nullptr;
        std::remove(TempFilePath(owner_, i).c_str());
    }
    GedcomInput.Close();
}

void GedcomParser::RewindGedcom() {
    line_.Rewind();
    Counters.LinesRead = 0;
}

// ---- Warnings ------------------------------------------------------------

void GedcomParser::WarnIgnoredRecord(const char* recordKind) { WarnAboutLine(recordKind, "ignored"); }

void GedcomParser::WarnAboutLine(const char* recordKind, const char* what) {
    // The warning counts whether or not its line could be written.
    ++Counters.Warnings;
    if (std::FILE* log = TempFileTable[TmpErrLog].Handle) {
        if (std::fprintf(log, "%-14s Record on line %6d %s: %s%s", recordKind, int(Counters.LinesRead), what,
                         line_.Raw(), LineEnd(line_.Raw())) < 0)
            ReportWriteError(TmpErrLog);
    }
}

void GedcomParser::IgnoredLineEntry(std::string& entry) const {
    // As "Tag Ignored on Line %6d: %s" would give it, without a format to read.
    const int number = int(Counters.LinesRead);
    char digits[16];
    const int length = number >= 0 ? NumberText(unsigned(number), digits)
                                    : std::snprintf(digits, sizeof digits, "%d", number);
    entry.assign("Tag Ignored on Line ");
    if (length < 6) entry.append(size_t(6 - length), ' ');
    entry.append(digits, size_t(length));
    entry.append(": ");
    entry.append(line_.Raw());
    entry.append(LineEnd(line_.Raw()));
}

void GedcomParser::IgnoreLine(const char* recordKind) {
    if (line_.Tag()[0] != '_') WarnIgnoredRecord(recordKind);
    SkipSubRecord(true);
}

void GedcomParser::SkipSubRecord(bool logIgnored) {
    const uint16_t start = line_.LevelNumber();
    if (line_.AtEnd()) return;
    for (;;) {
        if (logIgnored) {
            IgnoredLineEntry(logEntry_);
            AddLogEntry(logEntry_);
        }
        line_.MarkUsed();
        if (!ReadNextLine()) return;
        if (line_.LevelNumber() <= start) return;
        if (line_.AtEnd()) return;
    }
}

// ---- The line reader -----------------------------------------------------

bool GedcomParser::ReadNextLine() {
    for (;;) {
        if (!line_.ReadPhysical()) {
            if (GedcomInput.AtEnd() || !GedcomInput.IsOpen()) {
                line_.MarkEnd();
                return false;
            }
            FatalError("\nFatal Error #GP02 reading GEDCOM file    \nGEDCOM Processing Terminated\n");
            return false;
        }
        if (showProgress_ && Counters.LinesRead % 100 == 0) StepProgress(owner_, 0);
        ++Counters.LinesRead;

        const LineCursor::Shape shape = line_.Split();
        if (shape == LineCursor::Shape::Blank) continue;
        if (shape == LineCursor::Shape::Line) {
            if (line_.ValueNeedsDecoding()) DecodeValueText(line_.ValueBuffer());
            if (!gedcom7Input_ || line_.ApplyVersion7Rules()) return true;
            continue;                                  // dropped by the GEDCOM 7 rules
        }
        // A line that cannot be split is dropped with a warning.
        WarnIgnoredRecord("GedCom");
        if (owner_.FatalFlag) return false;
    }
}

void GedcomParser::DecodeValueText(char* text) const {
    TabsToSpaces(text);
    if (anselInput_) DecodeAnsel(text);
    else valueDecoder_.Decode(text);
}

void GedcomParser::StartReadingLines() {
    RewindGedcom();
    // The thread also decodes the values, with a decoder of its own for the
    // character set the header named.
    std::unique_ptr<CharsetDecoder> threadValues = valueDecoder_.ForAnotherThread();
    if (anselInput_) threadValues->Select(ValueCharset::Ansel);
    GedcomInput.StartReadAhead(std::move(threadValues));
}

bool GedcomParser::LookAheadForTag(const char* tag, uint16_t level) {
    switch (line_.LookAhead(tag, level, Counters.LinesRead)) {
    case LineCursor::LookAheadResult::Found:
        return true;
    case LineCursor::LookAheadResult::NotFound:
        break;
    case LineCursor::LookAheadResult::PositionUnknown:
        FatalError("\nFatal Error #GP03 getting file position    \n");
        break;
    case LineCursor::LookAheadResult::PositionNotRestored:
        FatalError("\nFatal Error #GP04 setting file position    \n");
        break;
    }
    return false;
}

// ---- Records -------------------------------------------------------------

void GedcomParser::RecordLoop() {
    line_.MarkUsed();
    if (line_.AtEnd()) return;
    for (;;) {
        if (owner_.CancelFlag) return;
        if (line_.IsUsed() && !ReadNextLine()) return;
        const uint32_t lineBefore = Counters.LinesRead;
        // GEDCOM 7 lets a record that nothing points at go without an id
        // ('0 INDI'); it gets one of its own, so that it is kept.
        if (gedcom7Input_ && line_.Value()[0] == '\0' && std::strcmp(line_.Level(), "0") == 0 &&
            (line_.TagIs("INDI") || line_.TagIs("FAM") || line_.TagIs("SOUR") || line_.TagIs("REPO"))) {
            GiveRecordId();
            if (owner_.FatalFlag) return;
        }
        const char* value = line_.Value();

        if (std::strcmp(line_.Level(), "0") != 0) {
            WarnIgnoredRecord("Record Loop");
            if (!owner_.FatalFlag) SkipSubRecord(true);
        } else if (std::strcmp(value, "INDI") == 0) {
            ++Counters.Individuals;
            ReadIndividual();
        } else if (std::strcmp(value, "FAM") == 0) {
            ++Counters.Families;
            ReadFamily();
        } else if (std::strcmp(value, "SOUR") == 0) {
            ReadSourceRecord();
            ++Counters.Sources;
        } else if (std::strcmp(value, "REPO") == 0) {
            ++Counters.Repositories;
            ReadRepositoryRecord();
        } else if (std::strncmp(value, "NOTE", 4) == 0) {
            ReadNoteRecord();
        } else if (line_.TagIs("SUB") || line_.TagIs("HEAD")) {
            SkipSubRecord(false);
        } else if (line_.TagIs("TRLR")) {
            line_.MarkEnd();
            return;
        } else if (InList(value, "SUBM ,SUBN,OBJE")) {
            SkipSubRecord(false);
        } else if (line_.Tag()[0] == '_') {
            SkipSubRecord(true);
        } else {
            WarnIgnoredRecord("Level 0 Tag");
            if (!owner_.FatalFlag) SkipSubRecord(true);
        }

        if (owner_.FatalFlag || line_.AtEnd()) return;
        // A record reader always moves on; should one leave its own record
        // line pending, the record is skipped rather than read forever.
        if (line_.Pending() && Counters.LinesRead == lineBefore) SkipSubRecord(false);
    }
}

bool GedcomParser::ParseGedcomFile() {
    for (int i = 0; i < ParseFileCount; ++i) {
        std::string path = TempFilePath(owner_, i);
        TempFileTable[i].Handle = CreateRunFile(path, "w");
        if (!TempFileTable[i].Handle) {
            char text[64 + 4096];
            std::snprintf(text, sizeof text, "Problem opening %s    \n", path.c_str());
            owner_.view().ShowMessage(text, "GedcomParser", MessageIcon::Warning);
            DiscardParseFiles();
            owner_.FatalFlag = 1;
            return false;
        }
        // The lines reach the file in whole blocks (WriteColumns): the
        // stream needs no buffer of its own.
        std::setvbuf(TempFileTable[i].Handle, nullptr, _IONBF, 0);
    }
    const size_t blockBytes = std::max<size_t>(ParseWriter::Sizes.blockBytes, 64);
    for (OutputBlock& block : outputBlocks_) {
        if (!block.data || outputBlockBytes_ != blockBytes) block.data.reset(new char[blockBytes]);
        block.used = 0;
    }
    outputBlockBytes_ = blockBytes;
    blockOutput_ = true;
    // Full blocks are written on a thread of its own while the readers go
    // on; it is joined before the files are closed, or when they are
    // discarded (a fatal error, Cancel).
    if (ParseWriter::UseThread) writer_.Start(blockBytes);

    // The lines are read and split on a second thread while the record
    // readers take them; it stops (and is joined) when the loop ends.
    StartReadingLines();
    showProgress_ = true;
    {
        // The record loop logs every user-defined line it skips: thousands
        // of entries in a large file, written together.
        LogBatch batch;
        RecordLoop();
    }
    showProgress_ = false;
    GedcomInput.StopReadAhead();

    if (owner_.CancelFlag || owner_.FatalFlag) {
        // The files are left for the run's clean-up, without their last blocks.
        writer_.Stop();
        blockOutput_ = false;
        StepProgress(owner_, 1);
        return false;
    }
    WriteGeneralInfo();
    if (owner_.FatalFlag) return false;
    blockOutput_ = false;
    for (int i = 0; i < ParseFileCount; ++i)
        if (!FlushOutputBlock(i)) return false;
    if (const int failed = writer_.Finish(); failed >= 0) {
        ReportWriteError(failed);
        return false;
    }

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
        for (int i = 0; i < ParseFileCount; ++i) std::remove(TempFilePath(owner_, i).c_str());
        return false;
    }
    return true;
}
