// Level-0 NOTE records: one line of _tmp-No.dat each.
#include <cstdio>
#include <cstring>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

// Reads one level-0 NOTE record and its continuation lines into noteRecordText_, then writes it as
// one id/text row. It returns false when notes are excluded, the input ends after the first line,
// FatalFlag is set, or WriteColumns fails.
bool GedcomParser::ReadNoteRecord() {
    if (owner_.Options.ExcludeNotes) {
        SkipSubRecord(false);
        return false;
    }
    const uint16_t start = line_.LevelNumber();
    char id[RecordIdSize];
    CopyCut(id, RecordIdOf(line_.Tag()), sizeof id);

    int maxNote = owner_.Options.MaxNoteChars;
    // A negative MaxNoteChars allows no characters, and anything above MaxNoteLimit is cut to it.
    const size_t maxChars = maxNote < 0 ? 0 : maxNote > MaxNoteLimit ? MaxNoteLimit : size_t(maxNote);
    char* text = noteRecordText_.get();
    text[0] = '\0';
    FieldAppender note(text, maxChars);

    if (std::strlen(line_.Value()) > 4) {
        // "NOTE", one separator, then the text.
        note.Append(line_.Value() + 5);
        line_.MarkUsed();
    } else {
        line_.MarkUsed();
        // The text then sits on the next line, and is taken only when that line is deeper than the
        // record.
        if (!ReadNextLine()) return false;
        if (line_.LevelNumber() > start) {
            note.Append(line_.Value());
            line_.MarkUsed();
        }
    }

    for (;;) {
        if (line_.AtEnd()) break;
        // Only a used line is read past; an unused line is examined as it stands.
        if (line_.IsUsed() && !ReadNextLine()) break;
        if (line_.LevelNumber() <= start) break;
        if (InList(line_.Tag(), "CONT,CONC")) {
            // An empty CONT or CONC adds a bare '\r' as a line break.
            if (!line_.Value()[0]) {
                note.Append("\r");
            } else {
                // A space goes before a CONT, or before a CONC when SpaceBeforeConc is set, unless
                // the text already ends in '\r'.
                if (note.Last() != '\r' && (line_.TagIs("CONT") || owner_.Options.SpaceBeforeConc))
                    note.Append(" ");
                note.Append(line_.Value());
            }
            line_.MarkUsed();
        } else if (line_.TagIs("SOUR")) {
            SkipSubRecord(true);
        } else if (InList(line_.Tag(), "REFN,RIN,CHAN")) {
            SkipSubRecord(false);
        } else {
            SkipSubRecord(true);
        }
        if (owner_.FatalFlag) return false;
    }
    if (owner_.FatalFlag) return false;

    ++Counters.Notes;
    return WriteColumns(ColumnValues<NoteColumn>{Cell<NoteColumn::Id>(id), Cell<NoteColumn::Text>(text)});
}
