#pragma once
// The GEDCOM reader: turns the GEDCOM file into the ten intermediate files.
//
// All record readers share the parser's one current line (LineCursor.h) and
// its reading protocol; they read on with ReadNextLine.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "gedcom/Charsets.h"
#include "gedcom/CountText.h"
#include "gedcom/DateValues.h"
#include "gedcom/GedcomFile.h"
#include "gedcom/LineCursor.h"
#include "gedcom/ParseWriter.h"
#include "gedcom/RecordIds.h"
#include "gedcom/WordMemo.h"
#include "run/FileLayouts.h"
#include "run/Helpers.h"
#include "run/RunContext.h"

// Header facts, filled by ReadHeader and written by WriteGeneralInfo.
struct GeneralInfo {
    char headerDate[36] = "";
    char gedcomVersion[10] = "";
    char sourceFileName[260] = "";
    char conversionDate[35] = "";
};

// Sizes of the reader's buffers (terminator included); the line's own are
// in LineCursor.h.
constexpr size_t NoteTextSize = 35001;   // MaxNoteChars (at most 35000) + terminator
// Ids: RecordIdSize (run/FileLayouts.h).

// One entry of the event list of the record being read. The entries are
// left as they are made: ReadEvent writes each before it counts.
struct EventListEntry {
    char id[8];             // "E" and the event number, at most 7 characters
    int32_t sortKey;        // date sort key, 0 without a date
};
constexpr int EventListSize = 125;
using EventList = EventListEntry[EventListSize];

// One name of an individual. Every field is a terminated text; a slot is
// made (and cleared) empty by setting the terminators alone.
struct NameSlot {
    NameSlot() { Clear(); }
    void Clear() { surname[0] = givenNames[0] = nameSuffix[0] = nameNote[0] = nameCitations[0] = '\0'; }

    char surname[SurnameWidth + 1];
    char givenNames[GivenNamesWidth + 1];
    char nameSuffix[NameSuffixWidth + 1];
    char nameNote[RecordIdSize];
    char nameCitations[271];
};

class GedcomParser {
public:
    explicit GedcomParser(RunContext& owner);
    ~GedcomParser();
    GedcomParser(const GedcomParser&) = delete;
    GedcomParser& operator=(const GedcomParser&) = delete;

    // ---- The parse stage ----

    // 0, or -1206 (no word at all), -1207 (version below 5.5), -1208 (the
    // file does not begin with "0 HEAD").
    int ReadHeader();
    // The facts ReadHeader found.
    const GeneralInfo& HeaderInfo() const { return generalInfo_; }
    // True when all ten intermediate files were written and closed.
    bool ParseGedcomFile();

    // ---- Text helpers of the readers ----

    // Tag-list test: whether `text` occurs anywhere in `list` (so an empty
    // text and a fragment of a tag match too).
    static bool InList(const char* text, const char* list);
    // Appends text so that field never holds more than maxChars characters
    // (field must have room for maxChars + 1 bytes).
    static void AppendCut(char* field, size_t maxChars, const char* text);
    // ANSEL to Windows-1252, in place; the result is never longer.
    static void DecodeAnsel(char* text);
    // Trims a place text and puts a space after each comma; at most size characters.
    static void TidyPlace(char* field, size_t size);
    // Begins and ends with '@'; longer than IdWidth characters only without a
    // blank (an id is one word on its record line).
    static bool IsPointer(const char* value);
    static bool IsPointer(std::string_view value);
    // Removes leading '@' and trailing '@' and spaces, in place; returns text.
    static char* StripAt(char* text);
    // StripAt in place, then prefix put in front; returns xref (which needs
    // room for the prefix).
    static char* MakeRecordId(char* xref, const char* prefix);
    // Keeps what follows the last '@', without leading spaces; in place.
    static void StripDateEscape(char* text);
    // A NAME value's given names, surname and suffix.
    static void SplitNameValue(const char* value, NameSlot& slot);
    // The event code of a tag; 0 for a tag that names no event.
    static int EventTagCode(const char* tag);

    // The notes of one owner inside a record (ReaderSupport.h).
    class OwnerNote;

private:
    // The tests drive the line reader and single readers through this one
    // peer (tests/gedcom/ParserTestPeer.h).
    friend struct GedcomParserTestPeer;
    // The readers of one individual record and of one event, a method per
    // kind of line (Individuals.cpp, Events.cpp).
    class IndividualReader;
    class EventReader;

    // ---- Line reader and record loop ----

    // Reads level-0 records until TRLR, end of file, cancel or a fatal error.
    void RecordLoop();
    // Reads and splits the next line; false at end of file (then the line
    // is AtEnd) or after a fatal read error.
    bool ReadNextLine();
    // Whether a line tagged `tag` follows before (or on) the first line not
    // deeper than `level`; the file position and current line are restored.
    bool LookAheadForTag(const char* tag, uint16_t level);
    // The reading protocol of a structure whose first line, at level
    // `start`, is in hand: reads on and runs handleLine() for every following
    // line deeper than start, until a line that is not (left pending for the
    // caller), the end of the file or a fatal error. False after a fatal
    // error.
    template <class HandleLine>
    bool ReadSubLines(uint16_t start, HandleLine handleLine) {
        while (!line_.AtEnd()) {
            if (line_.IsUsed() && !ReadNextLine()) break;
            if (line_.LevelNumber() <= start) break;
            handleLine();
            if (owner_.FatalFlag) return false;
        }
        return !owner_.FatalFlag;
    }
    // Discards the current line and every following line deeper than it;
    // with logIgnored each of them gets a run-log entry.
    void SkipSubRecord(bool logIgnored);
    // One ErrLog.txt line about the current line.
    void WarnIgnoredRecord(const char* recordKind);
    // One ErrLog.txt line about the current line, saying `what` of it where
    // WarnIgnoredRecord says "ignored".
    void WarnAboutLine(const char* recordKind, const char* what);
    // The run-log entry of an ignored line: "Tag Ignored on Line", the
    // line's number and the line as read, ended by a newline.
    void IgnoredLineEntry(std::string& entry) const;
    // A line that no handler of a reader takes: skipped with its sub-lines,
    // each logged in the run log; unless its tag is user-defined ('_'), it
    // is also warned about as a line of `recordKind`.
    void IgnoreLine(const char* recordKind);
    // The fatal write error on the file of TempFileTable entry fileIndex.
    void ReportWriteError(int fileIndex);
    void FatalError(const char* text);
    // Closes and deletes the reader's open files and closes the GEDCOM input.
    void DiscardParseFiles();
    // Back to the start of the GEDCOM file.
    void RewindGedcom();
    // Back to the start, the lines read ahead from now on, their values
    // decoded on that thread by the character set the header named.
    void StartReadingLines();
    // Tabs to spaces, then the text from the file's character set to
    // Windows-1252, in place.
    void DecodeValueText(char* text) const;
    // Writes text to the intermediate file `fileIndex`; a failed write is
    // reported with ReportWriteError and gives false.
    bool WriteLine(int fileIndex, const char* text);
    // Writes a line of an intermediate file, its columns joined by single
    // tabs and ended by a newline, to the layout's file, as WriteLine does.
    template <ColumnLayout E, E Last>
    bool WriteColumns(const ColumnValues<E, Last>& columns) {
        static_assert(ColumnValues<E, Last>::Size >= 1 && size_t(ColumnValues<E, Last>::Size) <= MaxOutputColumns);
        return WriteColumns(FileLayout<E>::File, columns.Data(), size_t(columns.Size));
    }
    static constexpr size_t MaxOutputColumns = 16;
    // count: 1 to MaxOutputColumns.
    bool WriteColumns(int fileIndex, const char* const* columns, size_t count);

    // ---- Header record and character sets ----

    void ApplyCharset(const char* charValue);
    // Writes the one line of _tmp-Ge.dat.
    void WriteGeneralInfo();

    // ---- Value helpers ----

    // Appends the current value and its CONT/CONC lines; field stays at most
    // size - 1 characters.
    void GatherText(char* field, size_t size, bool onlyOnce);
    // Folds an address structure into one text of at most size characters.
    void GatherAddress(char* field, size_t size);
    // Appends a place with its continuations (at most size characters) and tidies it.
    void GatherPlace(char* field, size_t size);
    // A NOTE line: a pointer goes to noteRef (RecordIdSize bytes), text with its
    // continuations is appended to noteText (NoteTextSize bytes). Returns
    // whether noteText is non-empty (false for a pointer).
    bool GatherNote(char* noteRef, char* noteText);
    // Writes noteText as a new note line and puts its id into noteRef.
    bool FlushNote(char* noteRef, const char* noteText);
    // IsPointer of the current value as read, unless the value was written
    // as text (a GEDCOM 7 value that began with "@@").
    bool ValueIsPointer() const { return !line_.ValueIsText() && IsPointer(line_.RawValue()); }
    // The id written to the intermediate files for a record line's id or a
    // pointer value: the bytes as read without the '@' signs
    // (IdFormTable::IdText), or the form of an id too long for the columns
    // or holding control characters (IdFormTable); such an id is named in
    // ErrLog.txt the first time. The text returned is the parser's, valid
    // until the next call.
    const char* RecordIdOf(std::string_view text);
    // RecordIdOf the current value as read; "" for a value written as text.
    // Every pointer the readers follow is taken this way.
    const char* PointerIdOf();
    // Reads the whole input once for every id and pointer, so that the forms
    // are given before any is written, and returns to where it was.
    void ScanIds();
    // Gives the current record line, which has no id, one that no id of the
    // file spells (GEDCOM 7 lets a record nothing points at go without).
    void GiveRecordId();

    // ---- Record readers ----

    // A level-0 NOTE record; true when a note line was written.
    bool ReadNoteRecord();
    void ReadSourceRecord();
    void ReadRepositoryRecord();
    // Appends the new citation id ("S<n>") to citationList (271 bytes).
    void ReadSourceCitation(char* citationList);
    // numberOut (8 bytes) receives the repository citation number.
    void ReadRepositoryCitation(char* numberOut);
    void ReadIndividual();
    // The FAMC line of family `family` (its id as written) of individual childXref.
    void ReadChildLink(const char* family, const char* childXref, int32_t birthKey, bool& isBirthLink);
    void ReadFamily();
    // entryId: 8 bytes, receives "E<n>"; sortKey receives the date's sort key.
    void ReadEvent(bool isAttribute, char* entryId, int32_t& sortKey, bool countFlag,
                   bool summaryFlag);
    // The sub-lines of a DATE without a value (GEDCOM 7): its PHRASE, with
    // continuations, becomes the date text (at most size - 1 characters).
    void ReadDatePhrase(char* date, size_t size);
    // Sorts the first eventCount_ entries by sortKey and appends their ids to
    // target, which holds at most targetMaxChars characters.
    void JoinEventList(EventListEntry* list, char* target, size_t targetMaxChars);

    // ---- State ----

    RunContext& owner_;
    GeneralInfo generalInfo_;
    LineCursor line_;

    bool showProgress_ = false;
    bool anselInput_ = false;
    // The header names GEDCOM 7 (2 VERS 7... under 1 GEDC).
    bool gedcom7Input_ = false;
    // How values are turned into Windows-1252 (ANSEL among others).
    CharsetDecoder valueDecoder_;

    // Working fields of the record being read.
    int eventCount_ = 0;
    char adoptiveFamily_[RecordIdSize] = "";
    char birthYear_[5] = "";
    char deathYear_[5] = "";

    // The number the next note gathered inside a record gets, from 0 for
    // every parser; notes of level-0 NOTE records keep their own ids.
    uint32_t NextNoteId = 0;
    // The digits of the numbers of events and citations, counted on with them.
    CountText eventNumbers_;
    CountText citationNumbers_;

    // What the words of dates mean, and the branch of the individual record
    // loop each tag takes: worked out once per word and parse.
    DateWords dateWords_;
    TagMemo<uint8_t, 7> individualBranches_;
    // The same for the sub-lines of events and citations, and the event code
    // of an event's tag.
    TagMemo<uint8_t, 6> eventBranches_;
    TagMemo<uint8_t, 7> eventCodes_;
    TagMemo<uint8_t, 5> citationBranches_;
    // The same for the lines of families and of addresses.
    TagMemo<uint8_t, 6> familyBranches_;
    TagMemo<uint8_t, 5> addressTags_;

    // The forms of the ids that cannot be written as they are (too long for
    // the columns, or holding control characters); made when the first is met.
    std::unique_ptr<IdFormTable> idForms_;
    std::unique_ptr<char[]> recordId_;    // RawLineSize bytes: what RecordIdOf returns

    std::unique_ptr<char[]> noteRecordText_;   // NoteTextSize bytes, for ReadNoteRecord
    std::unique_ptr<char[]> attributeText_;    // NoteTextSize bytes, an attribute's text (Events.cpp)
    // While ParseGedcomFile writes the ten files, WriteColumns builds each
    // line in the block of its file, and a full block goes to the file in
    // one write, on the writer thread (ParseWriter) unless it is turned off;
    // otherwise (and for a line longer than a block) the line is built in
    // outputLine_ and written at once.
    static constexpr int ParseFileCount = 10;
    struct OutputBlock {
        std::unique_ptr<char[]> data;
        size_t used = 0;
    };
    // Hands the block's lines to its file (or to the writer thread); false
    // (reported) when the write failed, or an earlier one on the thread did.
    bool FlushOutputBlock(int fileIndex);
    // The text of the fatal write error on the file of entry fileIndex.
    static std::string WriteErrorText(int fileIndex);
    OutputBlock outputBlocks_[ParseFileCount];
    size_t outputBlockBytes_ = 0;
    bool blockOutput_ = false;
    ParseWriter writer_;
    std::unique_ptr<char[]> outputLine_;  // the line WriteColumns builds, reused
    std::string logEntry_;                // the run-log entry SkipSubRecord builds, reused
    size_t outputCapacity_ = 0;
};
