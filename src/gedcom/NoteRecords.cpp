// Level-0 NOTE records: one line of _tmp-No.dat each.
#include <cstdio>
#include <cstring>

#include "gedcom/GedcomParser.h"

bool GedcomParser::ReadNoteRecord() {
    if (owner.Options.ExcludeNotes) {
        SkipSubRecord(false);
        return false;
    }
    const uint16_t start = line.LevelNumber();
    char id[RecordIdSize];
    CopyCut(id, RecordIdOf(line.Tag()), sizeof id);

    int maxNote = owner.Options.MaxNoteChars;
    const size_t maxChars = maxNote < 0 ? 0 : maxNote > MaxNoteLimit ? MaxNoteLimit : size_t(maxNote);
    char* text = noteRecordText.get();
    text[0] = '\0';

    if (std::strlen(line.Value()) > 4) {
        // "NOTE", one separator, then the text.
        AppendCut(text, maxChars, line.Value() + 5);
        line.MarkUsed();
    } else {
        line.MarkUsed();
        if (!ReadNextLine()) return false;
        if (line.LevelNumber() > start) {
            AppendCut(text, maxChars, line.Value());
            line.MarkUsed();
        }
    }

    for (;;) {
        if (line.AtEnd()) break;
        if (line.IsUsed() && !ReadNextLine()) break;
        if (line.LevelNumber() <= start) break;
        if (InList(line.Tag(), "CONT,CONC")) {
            if (!line.Value()[0]) {
                AppendCut(text, maxChars, "\r");
            } else {
                size_t n = std::strlen(text);
                bool afterBreak = n > 0 && text[n - 1] == '\r';
                if (!afterBreak && (line.TagIs("CONT") || owner.Options.SpaceBeforeConc))
                    AppendCut(text, maxChars, " ");
                AppendCut(text, maxChars, line.Value());
            }
            line.MarkUsed();
        } else if (line.TagIs("SOUR")) {
            SkipSubRecord(true);
        } else if (InList(line.Tag(), "REFN,RIN,CHAN")) {
            SkipSubRecord(false);
        } else {
            SkipSubRecord(true);
        }
        if (owner.FatalFlag) return false;
    }
    if (owner.FatalFlag) return false;

    ++Counters.Notes;
    return WriteColumns(ColumnValues<NoteColumn>{Cell<NoteColumn::Id>(id), Cell<NoteColumn::Text>(text)});
}
