// Level-0 FAM records: one line each in _tmp-Fa.dat. Children are not
// listed here; they come from the individuals' FAMC links.

#include <cstring>

#include "gedcom/GedcomParser.h"
#include "gedcom/ReaderSupport.h"

using readers::TagIs;

void GedcomParser::ReadFamily() {
    const uint16_t start = CurrentLevel();
    eventCount = 0;

    char id[RecordIdSize] = "";
    char husband[RecordIdSize] = "";
    char wife[RecordIdSize] = "";
    char childCount[4] = "";
    char marriage[8] = "";
    char events[561] = "";
    char noteId[RecordIdSize] = "";
    char citations[271] = "";
    EventList list;
    EventListEntry beyondList;   // receives nothing: ReadEvent skips events past the list
    readers::OwnerNote note;

    CopyCut(id, RecordIdOf(lineTag), sizeof id);
    lineUsed = true;

    auto listedEvent = [&]() {
        EventListEntry& entry = eventCount < EventListSize ? list[eventCount] : beyondList;
        ReadEvent(false, entry.id, entry.sortKey, true, false);
    };

    while (!endOfFile) {
        if (lineUsed && !ReadNextLine()) break;
        if (CurrentLevel() <= start) break;
        const char* tag = lineTag;
        if (TagIs(tag, "HUSB") || TagIs(tag, "WIFE")) {
            // Only the first HUSB and the first WIFE line count.
            char* spouse = TagIs(tag, "HUSB") ? husband : wife;
            if (spouse[0] == '\0') CopyCut(spouse, RecordIdOf(lineValue), RecordIdSize);
            lineUsed = true;
        } else if (TagIs(tag, "NCHI")) {
            AppendCut(childCount, sizeof childCount - 1, lineValue);
            lineUsed = true;
        } else if (InList(tag, "ANUL,CENS,DIV,DIVF,ENGA,MARR,MARB,MARC,MARL,MARS,EVEN")) {
            if (marriage[0] == '\0' && TagIs(tag, "MARR")) {
                int32_t unusedKey = 0;
                ReadEvent(false, marriage, unusedKey, false, false);
            } else {
                listedEvent();
            }
        } else if (TagIs(tag, "NOTE")) {
            note.Gather(*this, noteId);
        } else if (TagIs(tag, "SOUR")) {
            ReadSourceCitation(citations);
        } else if (TagIs(tag, "SLGS")) {
            if (owner.Options.ExcludeLdsOrdinances) SkipSubRecord(false);
            else listedEvent();
        } else if (InList(tag, "CHIL,SUBM,OBJE,REFN,RIN,CHAN")) {
            SkipSubRecord(false);
        } else if (tag[0] == '_') {
            SkipSubRecord(true);
        } else {
            WarnIgnoredRecord("Family");
            SkipSubRecord(true);
        }
        if (owner.FatalFlag) return;
    }
    if (owner.FatalFlag) return;

    if (!note.Flush(*this, noteId) || owner.FatalFlag) return;
    JoinEventList(list, events, sizeof events - 1);
    using C = FamColumn;
    WriteColumns(ColumnValues<C, FamilyReaderLast>{
        Cell<C::Id>(id), Cell<C::Husband>(husband), Cell<C::Wife>(wife), Cell<C::ChildrenGiven>(childCount),
        Cell<C::Marriage>(marriage), Cell<C::Events>(events), Cell<C::Note>(noteId), Cell<C::Citations>(citations)});
}
