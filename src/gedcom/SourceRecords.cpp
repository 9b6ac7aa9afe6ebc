// Level-0 SOUR and REPO records: one line each in _tmp-So.dat and _tmp-Re.dat.

#include <cstring>
#include <memory>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

using readers::TagIs;

namespace {

// Source text of 470 characters or more goes into the source's note instead.
constexpr size_t LongSourceText = 470;
// Texts added to a source's note directly (long TEXT, CALN, TYPE).
constexpr size_t SourceNoteChars = 35000;

void AppendNoteLine(char* note, const char* label, const char* text) {
    if (note[0] != '\0') GedcomParser::AppendCut(note, SourceNoteChars, "\r");
    GedcomParser::AppendCut(note, SourceNoteChars, label);
    GedcomParser::AppendCut(note, SourceNoteChars, text);
}

}  // namespace

void GedcomParser::ReadSourceRecord() {
    if (owner.Options.ExcludeSources) {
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
    readers::OwnerNote note;
    std::unique_ptr<char[]> textBuffer;

    CopyCut(id, RecordIdOf(lineTag), sizeof id);
    const uint16_t start = CurrentLevel();
    lineUsed = true;

    while (true) {
        if (lineUsed && !ReadNextLine()) break;
        if (CurrentLevel() <= start) break;
        const char* tag = lineTag;
        if (TagIs(tag, "DATA")) {
            lineUsed = true;
        } else if (TagIs(tag, "EVEN")) {
            GatherText(events, sizeof events, true);
        } else if (TagIs(tag, "DATE")) {
            GatherText(date, sizeof date, true);
        } else if (InList(tag, "PLAC,PHON,LOCA")) {
            GatherText(place, sizeof place, false);
        } else if (TagIs(tag, "AGNC")) {
            GatherText(agency, sizeof agency, true);
        } else if (TagIs(tag, "PUBL")) {
            GatherText(publication, sizeof publication, true);
        } else if (InList(tag, "TITL,TAXT,PERI,NAME,ABBR")) {
            // The last title line wins; an abbreviation only fills a missing title.
            if (TagIs(tag, "ABBR")) {
                if (title[0] != '\0') SkipSubRecord(false);
                else GatherText(title, sizeof title, true);
            } else {
                title[0] = '\0';
                GatherText(title, sizeof title, true);
            }
        } else if (TagIs(tag, "TEXT")) {
            if (!textBuffer) textBuffer.reset(new char[NoteTextSize]);
            textBuffer[0] = '\0';
            GatherText(textBuffer.get(), NoteTextSize, false);
            if (std::strlen(textBuffer.get()) >= LongSourceText) AppendNoteLine(note.Text(), "", textBuffer.get());
            else AppendCut(text, sizeof text - 1, textBuffer.get());
        } else if (TagIs(tag, "AUTH")) {
            GatherText(author, sizeof author, true);
        } else if (TagIs(tag, "NUMB")) {
            GatherText(number, sizeof number, false);
        } else if (TagIs(tag, "NOTE")) {
            note.Gather(*this, noteId);
        } else if (TagIs(tag, "REPO")) {
            if (repoCitation[0] != '\0') SkipSubRecord(false);
            else ReadRepositoryCitation(repoCitation);
        } else if (TagIs(tag, "CALN") || TagIs(tag, "TYPE")) {
            AppendNoteLine(note.Text(), TagIs(tag, "CALN") ? "CALN: " : "TYPE: ", lineValue);
            lineUsed = true;
        } else if (InList(tag, "REFN,RIN,OBJE,CHAN,DATE")) {
            SkipSubRecord(false);
        } else if (tag[0] == '_') {
            SkipSubRecord(true);
        } else {
            WarnIgnoredRecord("Source");
            SkipSubRecord(true);
        }
        if (owner.FatalFlag) return;
        if (endOfFile) break;
    }
    if (owner.FatalFlag) return;

    if (!note.Flush(*this, noteId) || owner.FatalFlag) return;
    using C = SourceColumn;
    WriteColumns(ColumnValues<C>{Cell<C::Id>(id), Cell<C::RepoCitation>(repoCitation), Cell<C::Note>(noteId),
                                 Cell<C::Events>(events), Cell<C::Date>(date), Cell<C::Place>(place),
                                 Cell<C::Agency>(agency), Cell<C::Author>(author), Cell<C::Title>(title),
                                 Cell<C::Text>(text), Cell<C::Publication>(publication), Cell<C::Number>(number)});
}

void GedcomParser::ReadRepositoryRecord() {
    if (owner.Options.ExcludeRepositories || owner.Options.ExcludeSources) {
        SkipSubRecord(false);
        return;
    }
    char id[RecordIdSize] = "";
    char noteId[RecordIdSize] = "";
    char name[91] = "";
    char address[351] = "";
    readers::OwnerNote note;

    CopyCut(id, RecordIdOf(lineTag), sizeof id);
    const uint16_t start = CurrentLevel();
    lineUsed = true;

    while (true) {
        if (lineUsed && !ReadNextLine()) break;
        if (CurrentLevel() <= start) break;
        const char* tag = lineTag;
        if (TagIs(tag, "NAME")) {
            GatherText(name, sizeof name, true);
        } else if (InList(tag, "ADDR,ADR1,ADR2,CITY,STAE,POST,CTRY,PHON,LOCA")) {
            GatherAddress(address, sizeof address - 1);
        } else if (TagIs(tag, "NOTE")) {
            note.Gather(*this, noteId);
        } else if (InList(tag, "REFN,RIN,CHAN")) {
            SkipSubRecord(false);
        } else if (tag[0] == '_') {
            SkipSubRecord(true);
        } else {
            WarnIgnoredRecord("Repository");
            SkipSubRecord(true);
        }
        if (owner.FatalFlag) return;
        if (endOfFile) break;
    }
    if (owner.FatalFlag) return;

    if (!note.Flush(*this, noteId) || owner.FatalFlag) return;
    using C = RepoColumn;
    WriteColumns(
        ColumnValues<C>{Cell<C::Id>(id), Cell<C::Note>(noteId), Cell<C::Name>(name), Cell<C::Address>(address)});
}
