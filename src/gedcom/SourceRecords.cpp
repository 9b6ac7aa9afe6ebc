// Level-0 SOUR and REPO records: one line each in _tmp-So.dat and _tmp-Re.dat.

#include <cstring>
#include <memory>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

namespace {

// Source text of 470 characters or more goes into the source's note instead.
constexpr size_t LongSourceText = 470;
// Texts added to a source's note directly (long TEXT, CALN, TYPE).
constexpr size_t SourceNoteChars = 35000;

// Each piece is appended with AppendCut bounded by SourceNoteChars, and "\r" goes in only when the
// note already holds text, so the first entry starts without a separator.
void AppendNoteLine(char* note, const char* label, const char* text) {
    if (note[0] != '\0') GedcomParser::AppendCut(note, SourceNoteChars, "\r");
    GedcomParser::AppendCut(note, SourceNoteChars, label);
    GedcomParser::AppendCut(note, SourceNoteChars, text);
}

}  // namespace

// Gathers the sub-lines of a level-0 SOUR record into fixed-size buffers, then flushes its note
// and writes one row; when sources are excluded the whole record is skipped and nothing is
// written.
void GedcomParser::ReadSourceRecord() {
    if (owner_.Options.ExcludeSources) {
        SkipSubRecord(false);
        return;
    }
    char id[RecordIdSize] = "";
    char repoCitation[8] = "";
    char noteId[RecordIdSize] = "";
    char events[91] = "";
    char date[36] = "";
    char place[121] = "";
    char agency[121] = "";
    char author[249] = "";
    char title[249] = "";
    char text[470] = "";
    char publication[249] = "";
    char number[21] = "";
    OwnerNote note;
    std::unique_ptr<char[]> textBuffer;

    // The id is taken before the line is marked used; RecordIdOf may first scan the whole file for
    // id forms, and it restores the file position afterwards.
    CopyCut(id, RecordIdOf(line_.Tag()), sizeof id);
    const uint16_t start = line_.LevelNumber();
    line_.MarkUsed();

    auto handleLine = [&] {
        if (line_.TagIs("DATA")) {
            line_.MarkUsed();
        } else if (line_.TagIs("EVEN")) {
            GatherText(events, sizeof events, true);
        } else if (line_.TagIs("DATE")) {
            GatherText(date, sizeof date, true);
        } else if (InList(line_.Tag(), "PLAC,PHON,LOCA")) {
            GatherText(place, sizeof place, false);
        } else if (line_.TagIs("AGNC")) {
            GatherText(agency, sizeof agency, true);
        } else if (line_.TagIs("PUBL")) {
            GatherText(publication, sizeof publication, true);
        } else if (InList(line_.Tag(), "TITL,TAXT,PERI,NAME,ABBR")) {
            // The last title line wins; an abbreviation only fills a missing title.
            if (line_.TagIs("ABBR")) {
                // An ABBR only fills an empty title; once a title is set, the ABBR line and its
                // sub-lines are skipped.
                if (title[0] != '\0') SkipSubRecord(false);
                else GatherText(title, sizeof title, true);
            } else {
                // GatherText with onlyOnce skips a field that already has text, so the title is
                // cleared first; with two TITL lines the second replaces the first.
                title[0] = '\0';
                GatherText(title, sizeof title, true);
            }
        } else if (line_.TagIs("TEXT")) {
            // Allocated at most once per record and reused by every TEXT line that follows.
            if (!textBuffer) textBuffer.reset(new char[NoteTextSize]);
            textBuffer[0] = '\0';
            GatherText(textBuffer.get(), NoteTextSize, false);
            // A TEXT value of 500 characters goes into the note as its own entry; one of 100
            // characters is appended to text, whose total is cut to fit sizeof text - 1.
            if (std::strlen(textBuffer.get()) >= LongSourceText) AppendNoteLine(note.Text(), "", textBuffer.get());
            else AppendCut(text, sizeof text - 1, textBuffer.get());
        } else if (line_.TagIs("AUTH")) {
            GatherText(author, sizeof author, true);
        } else if (line_.TagIs("NUMB")) {
            GatherText(number, sizeof number, false);
        } else if (line_.TagIs("NOTE")) {
            note.Gather(*this, noteId);
        } else if (line_.TagIs("REPO")) {
            // Only the first REPO citation is read; later ones are skipped.
            if (repoCitation[0] != '\0') SkipSubRecord(false);
            else ReadRepositoryCitation(repoCitation);
        } else if (line_.TagIs("CALN") || line_.TagIs("TYPE")) {
            // Only this line's value is taken, with its label; continuation lines are not gathered
            // here.
            AppendNoteLine(note.Text(), line_.TagIs("CALN") ? "CALN: " : "TYPE: ", line_.Value());
            line_.MarkUsed();
        } else if (InList(line_.Tag(), "REFN,RIN,OBJE,CHAN,DATE")) {
            SkipSubRecord(false);
        } else {
            IgnoreLine("Source");
        }
    };
    // When ReadSubLines fails, the record ends here and no row is written.
    if (!ReadSubLines(start, handleLine)) return;

    // The note is flushed before the row because the row carries noteId.
    if (!note.Flush(*this, noteId) || owner_.FatalFlag) return;
    using C = SourceColumn;
    WriteColumns(ColumnValues<C>{Cell<C::Id>(id), Cell<C::RepoCitation>(repoCitation), Cell<C::Note>(noteId),
                                 Cell<C::Events>(events), Cell<C::Date>(date), Cell<C::Place>(place),
                                 Cell<C::Agency>(agency), Cell<C::Author>(author), Cell<C::Title>(title),
                                 Cell<C::Text>(text), Cell<C::Publication>(publication), Cell<C::Number>(number)});
}

void GedcomParser::ReadRepositoryRecord() {
    // Repositories are also skipped when sources are excluded, so no repository row is written
    // without sources.
    if (owner_.Options.ExcludeRepositories || owner_.Options.ExcludeSources) {
        SkipSubRecord(false);
        return;
    }
    char id[RecordIdSize] = "";
    char noteId[RecordIdSize] = "";
    char name[91] = "";
    char address[351] = "";
    OwnerNote note;

    CopyCut(id, RecordIdOf(line_.Tag()), sizeof id);
    const uint16_t start = line_.LevelNumber();
    line_.MarkUsed();

    auto handleLine = [&] {
        if (line_.TagIs("NAME")) {
            GatherText(name, sizeof name, true);
        } else if (InList(line_.Tag(), "ADDR,ADR1,ADR2,CITY,STAE,POST,CTRY,PHON,LOCA")) {
            // GatherAddress joins the address lines with ", " and puts labels such as "Ph: "
            // before phone, fax and email parts.
            GatherAddress(address, sizeof address - 1);
        } else if (line_.TagIs("NOTE")) {
            note.Gather(*this, noteId);
        } else if (InList(line_.Tag(), "REFN,RIN,CHAN")) {
            SkipSubRecord(false);
        } else {
            IgnoreLine("Repository");
        }
    };
    if (!ReadSubLines(start, handleLine)) return;

    // As for sources, the note is flushed before the row so that noteId goes into the row.
    if (!note.Flush(*this, noteId) || owner_.FatalFlag) return;
    using C = RepoColumn;
    WriteColumns(
        ColumnValues<C>{Cell<C::Id>(id), Cell<C::Note>(noteId), Cell<C::Name>(name), Cell<C::Address>(address)});
}
