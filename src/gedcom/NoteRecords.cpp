// Level-0 NOTE records: one line of _tmp-No.dat each.
#include <cstdio>
#include <cstring>

#include "gedcom/GedcomParser.h"

bool GedcomParser::ReadNoteRecord() {
    if (owner.Options.ExcludeNotes) {
        SkipSubRecord(false);
        return false;
    }
    const uint16_t start = CurrentLevel();
    char id[RecordIdSize];
    CopyCut(id, RecordIdOf(lineTag), sizeof id);

    int maxNote = owner.Options.MaxNoteChars;
    const size_t maxChars = maxNote < 0 ? 0 : maxNote > MaxNoteLimit ? MaxNoteLimit : size_t(maxNote);
    char* text = noteRecordText;
    text[0] = '\0';

    if (std::strlen(lineValue) > 4) {
        // "NOTE", one separator, then the text.
        AppendCut(text, maxChars, lineValue + 5);
        lineUsed = true;
    } else {
        lineUsed = true;
        if (!ReadNextLine()) return false;
        if (CurrentLevel() > start) {
            AppendCut(text, maxChars, lineValue);
            lineUsed = true;
        }
    }

    for (;;) {
        if (endOfFile) break;
        if (lineUsed && !ReadNextLine()) break;
        if (CurrentLevel() <= start) break;
        if (InList(lineTag, "CONT,CONC")) {
            if (!lineValue[0]) {
                AppendCut(text, maxChars, "\r");
            } else {
                size_t n = std::strlen(text);
                bool afterBreak = n > 0 && text[n - 1] == '\r';
                if (!afterBreak &&
                    (std::strcmp(lineTag, "CONT") == 0 || owner.Options.SpaceBeforeConc))
                    AppendCut(text, maxChars, " ");
                AppendCut(text, maxChars, lineValue);
            }
            lineUsed = true;
        } else if (std::strcmp(lineTag, "SOUR") == 0) {
            SkipSubRecord(true);
        } else if (InList(lineTag, "REFN,RIN,CHAN")) {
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
